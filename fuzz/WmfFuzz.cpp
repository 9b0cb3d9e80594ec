// Fuzz target for the Windows metafile player; seeds in fuzz/corpus/wmf.
#include "MetafileFuzzBody.h"
