/*
 * Lets the user record the running capture to a video file, from two menu actions and one modal
 * dialog. Starting a recording builds an unused file name from the last one chosen, lets the
 * dialog turn it into a path, an encoding and a marks setting, then hands the capture window a
 * CaptureRecording sized from its driver. The capture window holds the recording state; the
 * actions keep just the last path and look the window up again at each use. It must also be looked
 * up again after the dialog, which runs its own event loop.
 */
#include "app/RecordingDialog.h"

#include "app/Application.h"
#include "app/CaptureWindow.h"
#include "app/Unit1.h"
#include "app/Unit1Capture.h"
#include "base/Exceptions.h"
#include "capture/VideoFiles.h"
#include "files/FileNames.h"
#include "files/InputFile.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace recordingDialog {

namespace {

// The title followed by a pattern in brackets is the form Qt's file dialogs parse. The extension
// is held without its dot, so the dot is added here.
QString filterOf(const VideoEncoding& encoding) {
    return QStringLiteral("%1 (*.%2)")
        .arg(QString::fromStdString(encoding.title), QString::fromStdString(encoding.extension));
}

// Taken when anything goes by the name, a link to nothing included: the
// writer would write through it.
bool taken(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

// Returns a free path unchanged, else the same folder, stem and suffix with the next free number:
// with clip.mp4 taken the first try is clip-2.mp4, with clip-3.mp4 taken it is clip-4.mp4.
QString freshName(const QString& path) {
    if (!taken(path)) return path;
    const QFileInfo info(path);
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    QString stem = info.completeBaseName();
    // A name numbered already counts on from its number.
    qint64 number = 1; // wide enough that counting on from any int stays in range
    // A dash in first place is not a number's separator, since cutting there would leave an empty
    // stem. A tail that is not a positive int stays in the stem: clip-0 goes on to clip-0-2.
    if (const qsizetype dash = stem.lastIndexOf(QLatin1Char('-')); dash > 0) {
        bool numbered = false;
        const int was = stem.mid(dash + 1).toInt(&numbered);
        if (numbered && was > 0) {
            number = was;
            stem.truncate(dash);
        }
    }
    for (;;) {
        const QString candidate = info.dir().filePath(
            QStringLiteral("%1-%2%3").arg(stem, QString::number(++number), suffix));
        // A folder holds finitely many names: a free one comes.
        if (!taken(candidate)) return candidate;
    }
}

// Returns nothing when the dialog is cancelled or the name is blank. The widgets belong to the
// dialog on the stack, so they can still be read after it closes.
std::optional<CaptureRecording::Choice> ask(QWidget* parent, const QString& suggested) {
    const std::vector<VideoEncoding>& encodings = videoEncodings::recording();
    QDialog dialog(parent);
    dialog.setWindowTitle(QCoreApplication::translate("RecordingDialog", "Record video"));

    auto* path = new QLineEdit(suggested, &dialog);
    path->setObjectName(kPath);
    auto* browse = new QPushButton(QStringLiteral("…"), &dialog);
    auto* encoding = new QComboBox(&dialog);
    encoding->setObjectName(kEncoding);
    QStringList filters;
    for (const VideoEncoding& each : encodings) {
        encoding->addItem(QString::fromStdString(each.title));
        filters << filterOf(each);
    }
    // Moves the format box to the encoding the name stands for; a name without a known one leaves
    // the box alone. The index is the distance from the table's first entry, so forPath must point
    // into the vector recording() returns.
    const auto follow = [encoding, &encodings](const QString& name) {
        if (const VideoEncoding* known =
                videoEncodings::forPath(files::encodeName(name).toStdString()))
            encoding->setCurrentIndex(int(known - encodings.data()));
    };
    // The suggested text was set before the signal was connected, so the first match is made by
    // hand.
    follow(suggested);
    QObject::connect(path, &QLineEdit::textChanged, &dialog, follow);
    QObject::connect(browse, &QPushButton::clicked, &dialog, [path, &filters] {
        const QString chosen = TApplication::instance()->dialogs().saveFileName(
            QCoreApplication::translate("RecordingDialog", "Record video"), path->text(),
            filters.join(QStringLiteral(";;")));
        // An empty answer keeps the typed name. Setting the text fires textChanged, so the format
        // box follows the chosen file too.
        if (!chosen.isEmpty()) path->setText(chosen);
    });
    auto* withMarks = new QCheckBox(
        QCoreApplication::translate("RecordingDialog", "With the marks and texts"), &dialog);
    withMarks->setObjectName(kWithMarks);

    auto* where = new QHBoxLayout;
    where->addWidget(path, 1);
    where->addWidget(browse);
    auto* form = new QFormLayout;
    form->addRow(QCoreApplication::translate("RecordingDialog", "File"), where);
    form->addRow(QCoreApplication::translate("RecordingDialog", "Format"), encoding);
    form->addRow(QString(), withMarks);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addLayout(form);
    layout->addWidget(buttons);
    dialog.resize(420, dialog.sizeHint().height());

    if (TApplication::instance()->dialogs().driverDialog(dialog) != QDialog::Accepted)
        return std::nullopt;
    CaptureRecording::Choice choice;
    choice.path = path->text().trimmed();
    if (choice.path.isEmpty()) return std::nullopt;
    // The box gives -1 when nothing is selected, which would turn into a huge index below.
    const int chosen = std::max(encoding->currentIndex(), 0);
    // A known extension in the name decides the encoding; the format box counts just for other
    // names. With mp4 selected, a name forPath does not know, such as clip, becomes clip.mp4.
    if (!videoEncodings::forPath(files::encodeName(choice.path).toStdString()))
        choice.path +=
            QLatin1Char('.') + QString::fromStdString(encodings[std::size_t(chosen)].extension);
    choice.withMarks = withMarks->isChecked();
    return choice;
}

} // namespace recordingDialog

RecordingActions::RecordingActions(TForm1& form) : QObject(&form), m_form(form) {
    setObjectName(QString::fromLatin1(kObjectName));
    m_start = new QAction(tr("Record video…"), this);
    m_stop = new QAction(tr("Stop recording"), this);
    connectHandler(m_start, &QAction::triggered, this, [this] { start(); });
    connectHandler(m_stop, &QAction::triggered, this, [this] { stop(); });
}

// The enabled states are set here, so call this each time the menu is built. The menu does not own
// the actions, so they outlive it.
void RecordingActions::addTo(QMenu& menu) {
    const CaptureWindow* window = hCaptureWnd.window();
    const bool recording = window && window->recording();
    // Only a capture under way can be recorded: without one the menu is the
    // panel's menu holds nothing of recording.
    if (!recording && !(window && window->connected())) return;
    m_start->setEnabled(!recording);
    m_stop->setEnabled(recording);
    menu.addAction(m_start);
    menu.addAction(m_stop);
}

void RecordingActions::start() {
    CaptureWindow* window = hCaptureWnd.window();
    if (!window || !window->driver() || window->recording()) return;
    const QString suggested = recordingDialog::freshName(
        m_lastPath.isEmpty() ? QDir::home().filePath(QStringLiteral("recording.mp4")) : m_lastPath);
    const std::optional<CaptureRecording::Choice> choice = recordingDialog::ask(&m_form, suggested);
    // The capture may have stopped while the dialog was open.
    window = hCaptureWnd.window();
    // The pointer taken before the dialog may be stale, so the checks run on the one fetched
    // again.
    if (!choice || !window || !window->driver()) return;
    m_lastPath = choice->path;
    // Writing over the file that plays would destroy it while it is read. One
    // file may go by many names (links, hard links): the device and inode tell.
    if (const VideoPlayer* file = window->videoFile();
        file && files::sameFile(file->path(), choice->path))
        throw EFCreateError(formatMessage(messages::kCannotCreateFile,
                                          {files::encodeName(choice->path).toStdString()}) +
                            ": it is the video being played");
    // Read after the dialog, so size and rate are those of the driver recorded now. A bitmap
    // header's height is negative for rows stored top-down: -480 means 480 rows.
    const VideoFormat format = window->driver()->videoFormat();
    window->startRecording(std::make_unique<CaptureRecording>(
        *choice, format.biWidth, std::abs(format.biHeight), window->driver()->frameRate()));
}

void RecordingActions::stop() {
    if (CaptureWindow* window = hCaptureWnd.window()) window->stopRecording();
}
