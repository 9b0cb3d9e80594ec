// Fuzz target for the enhanced metafile player; seeds in fuzz/corpus/emf.
#include "MetafileFuzzBody.h"
