#include "app/FileDrop.h"

#include "app/Application.h"
#include "app/Unit1.h"
#include "app/VideoPlayback.h"
#include "capture/VideoFiles.h"
#include "pictures/ImageFiles.h"
#include "pictures/PictureFile.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace {

// The one local file a drop carries, or empty: several files, or anything
// that is not a local file, are not taken.
QString droppedFile(const QMimeData* data) {
    if (!data || !data->hasUrls()) return {};
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls.constFirst().isLocalFile()) return {};
    return urls.constFirst().toLocalFile();
}

} // namespace

FileDrop::FileDrop(TForm1& form) : QObject(&form), m_form(form) {
    setObjectName(QStringLiteral("fileDrop"));
    // Without this Qt sends the form no drag events, and the filter would have nothing to see.
    form.setAcceptDrops(true);
    form.installEventFilter(this);
}

bool FileDrop::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &m_form) return false;
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // Both QDragEnterEvent and QDragMoveEvent derive from QDropEvent, so one cast serves the
        // two cases.
        auto* drag = static_cast<QDropEvent*>(event);
        if (droppedFile(drag->mimeData()).isEmpty()) {
            drag->ignore();
        } else {
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
        }
        // True ends the handling here, for refused drags too; the form's own handlers do not see
        // the event.
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QString path = droppedFile(drop->mimeData());
        if (path.isEmpty()) {
            drop->ignore();
            return true;
        }
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        // Loading can raise, and Qt does not support exceptions leaving an event handler, so open
        // runs inside runHandler.
        TApplication::runHandler([this, path] { open(path); });
        return true;
    }
    default:
        return false;
    }
}

void FileDrop::open(const QString& path) {
    // A video plays in the camera panel, as the camera.
    if (videoFiles::isVideoFileName(path)) {
        m_form.videoPlayback()->play(path);
        return;
    }
    if (!isQtImageFormat(fileExtension(path))) {
        m_form.openPictureFile(path);
    } else {
        // Read whole before anything changes: a file that fails leaves the
        // window as it was.
        TBitmap image = readSourceImage(path);
        WindowModel& model = m_form.model();
        model.showAsSource(image);
        const int width = image.width();
        const int height = image.height();
        *model.sourceBitmap = std::move(image);
        model.showPictureSize(width, height);
        model.announceSourceReplaced(path);
    }
}
