/*
 * Names the one message kind that m_dropped is built with.
 */
#include "pictures/QuietStart.h"

RuntimeDirNoticeMuted::RuntimeDirNoticeMuted()
    : m_dropped(threadmessages::Kind::RuntimeDirNotice) {}
