#include "pictures/ThreadMessages.h"

#include <QString>
#include <QtGlobal>

#include <mutex>

namespace threadmessages {

namespace {

// How many Dropped of each kind this thread holds.
thread_local int t_all = 0;
thread_local int t_runtimeDir = 0;

// The handler the filter hands messages on to: the one installed before it,
// or Qt's own default.
QtMessageHandler g_next = nullptr;
std::once_flag g_installed;

void filter(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (t_all > 0) return;
    if (t_runtimeDir > 0 && type == QtWarningMsg &&
        message.startsWith(u"QStandardPaths: XDG_RUNTIME_DIR not set"))
        return;
    g_next(type, context, message);
}

} // namespace

Dropped::Dropped(Kind kind) : m_kind(kind) {
    std::call_once(g_installed, [] {
        // Qt returns its default handler when none was installed.
        g_next = qInstallMessageHandler(filter);
    });
    ++(kind == Kind::All ? t_all : t_runtimeDir);
}

Dropped::~Dropped() {
    --(m_kind == Kind::All ? t_all : t_runtimeDir);
}

} // namespace threadmessages
