#include "app/ImageContextMenu.h"

#include "app/Application.h"
#include "app/HeadFollower.h"
#include "app/LabWindow.h"
#include "app/RecordingDialog.h"
#include "app/Unit1.h"
#include "pictures/ImageFiles.h"
#include "pictures/PictureFile.h"

#include <QAction>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>

namespace {

// The name offered for each image the first time; the folder of the last save
// is offered with it afterwards.
const char* const kSuggestedNames[] = {"source.png", "result.png", "frame.png"};

// The kinds the writers take (the format table's written ones), the first
// offered; a name typed without an extension takes the chosen kind's.
QString imageFilter() {
    return nameFiltersFor(FormatUse::Written).join(QStringLiteral(";;"));
}

int indexOf(ImageContextMenu::Target target) {
    return static_cast<int>(target);
}

} // namespace

ImageContextMenu::ImageContextMenu(TForm1& form) : QObject(&form), m_form(form) {
    setObjectName(QStringLiteral("imageContextMenu"));
    // Ctrl+S and Ctrl+C act on the result, the image people keep; the source
    // has the same keys with Shift. The frame is reached from its menu only.
    m_save[indexOf(Target::Source)] =
        makeAction(tr("Save the source image…"), QKeySequence(QStringLiteral("Ctrl+Shift+S")),
                   &ImageContextMenu::save, Target::Source);
    m_copy[indexOf(Target::Source)] =
        makeAction(tr("Copy the source image"), QKeySequence(QStringLiteral("Ctrl+Shift+C")),
                   &ImageContextMenu::copy, Target::Source);
    m_save[indexOf(Target::Result)] =
        makeAction(tr("Save the result image…"), QKeySequence(QStringLiteral("Ctrl+S")),
                   &ImageContextMenu::save, Target::Result);
    m_copy[indexOf(Target::Result)] =
        makeAction(tr("Copy the result image"), QKeySequence(QStringLiteral("Ctrl+C")),
                   &ImageContextMenu::copy, Target::Result);
    m_save[indexOf(Target::Frame)] =
        makeAction(tr("Save the camera frame…"), {}, &ImageContextMenu::save, Target::Frame);
    m_copy[indexOf(Target::Frame)] =
        makeAction(tr("Copy the camera frame"), {}, &ImageContextMenu::copy, Target::Frame);

    m_lab = new QAction(tr("Lab…"), &form);
    m_lab->setShortcut(QKeySequence(QStringLiteral("Ctrl+L")));
    m_lab->setShortcutContext(Qt::WindowShortcut);
    form.addAction(m_lab);
    connectHandler(m_lab, &QAction::triggered, this, [this] { openLab(); });
    new RecordingActions(form);
}

QAction* ImageContextMenu::makeAction(const QString& text, const QKeySequence& keys,
                                      void (ImageContextMenu::*run)(Target), Target target) {
    auto* action = new QAction(text, &m_form);
    if (!keys.isEmpty()) {
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        m_form.addAction(action);
    }
    connectHandler(action, &QAction::triggered, this,
                   [this, run, target] { (this->*run)(target); });
    return action;
}

QMenu* ImageContextMenu::menuFor(Target target) {
    auto* menu = new QMenu(&m_form);
    const TBitmap* image = shown(target);
    const bool hasImage = image && !image->empty();
    saveAction(target)->setEnabled(hasImage);
    copyAction(target)->setEnabled(hasImage);
    menu->addAction(saveAction(target));
    menu->addAction(copyAction(target));
    menu->addSeparator();
    // The camera panel's menu also switches following the head, and records.
    if (target == Target::Frame) {
        menu->addAction(m_form.headFollower()->followAction());
        if (auto* recording = dynamic_cast<RecordingActions*>(
                m_form.findChild<QObject*>(RecordingActions::kObjectName)))
            recording->addTo(*menu);
    }
    menu->addAction(m_lab);
    return menu;
}

QAction* ImageContextMenu::saveAction(Target target) const {
    return m_save[indexOf(target)];
}

QAction* ImageContextMenu::copyAction(Target target) const {
    return m_copy[indexOf(target)];
}

const TBitmap* ImageContextMenu::shown(Target target) const {
    return m_form.shownBitmap(target);
}

void ImageContextMenu::save(Target target) {
    const TBitmap* image = shown(target);
    if (!image || image->empty()) return;
    // What is shown now is saved: a camera tick during the dialog may
    // replace the control's picture.
    const TBitmap kept = *image;

    const QString name = QString::fromLatin1(kSuggestedNames[indexOf(target)]);
    const QString suggested =
        m_lastFolder.isEmpty() ? name : m_lastFolder + QLatin1Char('/') + name;
    const QString path = TApplication::instance()->dialogs().saveFileName(tr("Save image"),
                                                                          suggested, imageFilter());
    if (path.isEmpty()) return;
    m_lastFolder = QFileInfo(path).absolutePath();
    writeImage(kept, path);
}

void ImageContextMenu::copy(Target target) {
    const TBitmap* image = shown(target);
    if (!image || image->empty()) return;
    QGuiApplication::clipboard()->setImage(imageView(*image).copy());
}

LabWindow* ImageContextMenu::lab() {
    if (!m_labWindow) m_labWindow = new LabWindow(m_form.model(), *m_form.headFollower(), &m_form);
    return m_labWindow;
}

void ImageContextMenu::openLab() {
    LabWindow* window = lab();
    if (!window->isVisible()) window->placeBeside(m_form);
    window->show();
    window->raise();
    window->activateWindow();
}
