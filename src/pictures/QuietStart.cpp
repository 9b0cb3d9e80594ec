#include "pictures/QuietStart.h"

#include <QString>

namespace {

// The handler that was installed before the guard, for every other message.
// Applications are made one at a time, on the main thread.
QtMessageHandler g_previous = nullptr;

void withoutRuntimeDirNotice(QtMsgType type, const QMessageLogContext& context,
                             const QString& message) {
    if (type == QtWarningMsg && message.startsWith(u"QStandardPaths: XDG_RUNTIME_DIR not set"))
        return;
    g_previous(type, context, message);
}

} // namespace

RuntimeDirNoticeMuted::RuntimeDirNoticeMuted()
    : m_previous(qInstallMessageHandler(withoutRuntimeDirNotice)) {
    g_previous = m_previous;
}

RuntimeDirNoticeMuted::~RuntimeDirNoticeMuted() {
    qInstallMessageHandler(m_previous);
}
