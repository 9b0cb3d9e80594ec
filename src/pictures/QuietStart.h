#pragma once
// Qt says "QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to ..." on
// stderr when an application object starts where that variable is unset
// (containers, cron, su), then uses a folder of its own, which serves a program
// that talks to no session just as well. The user did nothing to cause the
// line, so it is kept off stderr while the application object is made on
// this thread. Every other message, and that one said on any other thread,
// goes on to the process's handler as it was (pictures/ThreadMessages.h).

#include "pictures/ThreadMessages.h"

class RuntimeDirNoticeMuted {
public:
    RuntimeDirNoticeMuted();

private:
    threadmessages::Dropped m_dropped;
};
