#pragma once
// Qt says "QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to ..." on
// stderr when an application object starts where that variable is unset
// (containers, cron, su), then uses a folder of its own, which serves a program
// that talks to no session just as well. The user did nothing to cause the
// line, so it is kept off stderr while the application object is made. Every
// other message goes on to the handler installed before, which is back in
// place when the guard goes: nothing outlives the start.

#include <QtGlobal>

class RuntimeDirNoticeMuted {
public:
    RuntimeDirNoticeMuted();
    ~RuntimeDirNoticeMuted();
    RuntimeDirNoticeMuted(const RuntimeDirNoticeMuted&) = delete;
    RuntimeDirNoticeMuted& operator=(const RuntimeDirNoticeMuted&) = delete;

private:
    QtMessageHandler m_previous;
};
