/*
 * Builds three modal dialogs from the lists the capture window's driver returns, and runs them
 * through the application's Dialogs object. The source and compression dialogs share addControls,
 * whose editors write to the driver as they change, so their results are ignored; the format
 * dialog writes once, after OK. Events go on while a dialog is open, so later writes look the
 * driver up again through a guarded window pointer instead of using the one fetched at the start.
 * Without a driver no dialog opens.
 */
#include "app/DriverDialogs.h"

#include "app/Application.h"
#include "app/CaptureWindow.h"
#include "app/VideoPlayback.h"
#include "capture/VideoFiles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

namespace driverDialogs {

namespace {

int run(QDialog& dialog) {
    return TApplication::instance()->dialogs().driverDialog(dialog);
}

// The camera as the dialog's controls reach it: through the window, since a
// tick may run while the dialog is open and the driver can be gone by the
// time a control changes.
CaptureDriver* driverOf(const QPointer<CaptureWindow>& window) {
    return window ? window->driver() : nullptr;
}

// One row per control; a change goes to the camera at once.
void addControls(QFormLayout* form, const std::vector<DriverControl>& controls,
                 const QPointer<CaptureWindow>& window, QWidget* parent) {
    for (const DriverControl& item : controls) {
        // The handler runs long after this loop has ended, so it holds copies of the id and the
        // window pointer, not a reference to the item.
        const std::uint32_t id = item.id;
        const auto apply = [window, id](int value) {
            if (CaptureDriver* driver = driverOf(window)) driver->setControl(id, value);
        };
        QWidget* editor = nullptr;
        switch (item.kind) {
        case DriverControl::Kind::Integer: {
            auto* slider = new QSlider(Qt::Horizontal, parent);
            // The range goes first because a slider clamps its value to it: under the default 0 to
            // 99, a value of 128 would be cut to 99. The signal is connected last, so that showing
            // the present value does not write it back to the camera.
            slider->setRange(item.minimum, item.maximum);
            slider->setSingleStep(item.step);
            slider->setValue(item.value);
            QObject::connect(slider, &QSlider::valueChanged, parent, apply);
            editor = slider;
            break;
        }
        case DriverControl::Kind::Boolean: {
            auto* box = new QCheckBox(parent);
            box->setChecked(item.value != 0);
            QObject::connect(box, &QCheckBox::toggled, parent,
                             [apply](bool on) { apply(on ? 1 : 0); });
            editor = box;
            break;
        }
        case DriverControl::Kind::Menu: {
            auto* list = new QComboBox(parent);
            // Entries with an empty name are left out, so a row number need not equal the
            // control's value; the value is kept as the row's data. With minimum 0 and the items
            // Off, an empty name and On, the rows 0 and 1 carry 0 and 2.
            for (int i = 0; i < item.menuItems.size(); ++i)
                if (!item.menuItems[i].isEmpty())
                    list->addItem(item.menuItems[i], item.minimum + i);
            // The row is found by its data: in that example the value 2 selects row 1. A value
            // that has no entry gives -1, which leaves the list with nothing chosen.
            list->setCurrentIndex(list->findData(item.value));
            // Connected only after filling, since the first item added to an empty combo box
            // becomes current and would be sent to the camera as a change.
            QObject::connect(list, &QComboBox::currentIndexChanged, parent,
                             [list, apply](int) { apply(list->currentData().toInt()); });
            editor = list;
            break;
        }
        }
        editor->setObjectName(item.name);
        form->addRow(item.name, editor);
    }
}

QDialogButtonBox* closeButton(QDialog& dialog) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    // Close has the reject role, so this dialog ends as Rejected although its changes have already
    // been applied.
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    return buttons;
}

// The main window's player of video files, which the capture window lies in.
VideoPlayback* playbackOf(CaptureWindow& window) {
    // Looks only among the direct children of the top-level window, by object name; the result is
    // null when there is no such object or it is of another type.
    return dynamic_cast<VideoPlayback*>(window.window()->findChild<QObject*>(
        QString::fromLatin1(VideoPlayback::kObjectName), Qt::FindDirectChildrenOnly));
}

// The source dialog's choice of source: a video file in place of the
// camera, or the cameras again in place of a file. Made once the dialog has
// closed and its capture message has returned, as the capture it replaces
// ends with it.
void addSourceChoice(QDialog& dialog, CaptureWindow& window, QVBoxLayout* layout) {
    VideoPlayback* playback = playbackOf(window);
    if (!playback) return;
    // Guarded, because the player is used from a timer that fires after the click handler has
    // returned.
    const QPointer<VideoPlayback> player(playback);
    auto* row = new QHBoxLayout;
    auto* file = new QPushButton(QStringLiteral("Video file…"), &dialog);
    file->setObjectName(kVideoFileButton);
    row->addWidget(file);
    QObject::connect(file, &QPushButton::clicked, &dialog, [&dialog, player] {
        const QString path = TApplication::instance()->dialogs().openFileName(
            QStringLiteral("Video file"), QString(), videoFiles::dialogFilter());
        // Cancelling the file choice leaves the source dialog open and the source as it was.
        if (path.isEmpty()) return;
        dialog.accept();
        // accept() only asks the dialog to end; its exec() is still on the stack here. The zero
        // timer puts the switch off to a later pass of the event loop, and with the player as its
        // context it is dropped if the player is destroyed first.
        QTimer::singleShot(0, player, [player, path] {
            TApplication::runHandler([&] {
                if (player) player->play(path);
            });
        });
    });
    // The way back to the cameras is offered only while the window plays a file.
    if (window.videoFile()) {
        auto* cameras = new QPushButton(QStringLiteral("Cameras"), &dialog);
        cameras->setObjectName(kCamerasButton);
        row->addWidget(cameras);
        QObject::connect(cameras, &QPushButton::clicked, &dialog, [&dialog, player] {
            dialog.accept();
            QTimer::singleShot(0, player, [player] {
                TApplication::runHandler([&] {
                    if (player) player->useCameras();
                });
            });
        });
    }
    row->addStretch();
    layout->addLayout(row);
}

} // namespace

void runSourceDialog(CaptureWindow& window) {
    CaptureDriver* driver = window.driver();
    if (!driver) return;
    const QPointer<CaptureWindow> guard(&window);

    QDialog dialog(&window);
    dialog.setWindowTitle(QStringLiteral("Video Source - %1").arg(driver->name()));
    // Made without a parent; addLayout below hands it to the dialog's layout, which then owns it.
    auto* form = new QFormLayout;

    auto* inputs = new QComboBox(&dialog);
    inputs->setObjectName(kInputList);
    inputs->addItems(driver->inputs());
    // Set before the connection, so opening the dialog does not switch the input.
    inputs->setCurrentIndex(driver->currentInput());
    QObject::connect(inputs, &QComboBox::currentIndexChanged, &dialog, [guard](int index) {
        // An index of -1 means no entry is current, and is not passed on as an input.
        if (CaptureDriver* d = driverOf(guard); d && index >= 0) d->setInput(index);
    });
    form->addRow(QStringLiteral("Input"), inputs);
    addControls(form, driver->sourceControls(), guard, &dialog);

    auto* layout = new QVBoxLayout(&dialog);
    layout->addLayout(form);
    addSourceChoice(dialog, window, layout);
    layout->addWidget(closeButton(dialog));
    run(dialog);
}

void runFormatDialog(CaptureWindow& window) {
    CaptureDriver* driver = window.driver();
    if (!driver) return;
    const QPointer<CaptureWindow> guard(&window);

    QDialog dialog(&window);
    dialog.setWindowTitle(QStringLiteral("Video Format - %1").arg(driver->name()));
    auto* sizes = new QListWidget(&dialog);
    sizes->setObjectName(kSizeList);
    // This copy stays fixed while the dialog is open, and rows are added in its order, so row n of
    // the list stands for choices[n] when OK is pressed.
    const std::vector<FrameSizeChoice> choices = driver->frameSizes();
    const VideoFormat current = driver->videoFormat();
    for (const FrameSizeChoice& choice : choices) {
        sizes->addItem(QStringLiteral("%1 × %2  %3")
                           .arg(choice.width)
                           .arg(choice.height)
                           .arg(choice.pixelFormat));
        // Only the first row with the current width and height is selected: once currentRow() is 0
        // or more, a later row of the same size in another pixel format does not replace it.
        if (choice.width == current.biWidth && choice.height == current.biHeight &&
            sizes->currentRow() < 0)
            sizes->setCurrentRow(sizes->count() - 1);
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("Frame size and pixel format:"), &dialog));
    layout->addWidget(sizes);
    if (const QString note = driver->formatNote(); !note.isEmpty()) {
        auto* label = new QLabel(note, &dialog);
        label->setObjectName(kFormatNote);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    layout->addWidget(buttons);

    // Nothing has reached the driver so far, so Cancel needs no undoing.
    if (run(dialog) != QDialog::Accepted) return;
    const int row = sizes->currentRow();
    // The row is -1 when nothing is selected; OK then changes nothing.
    if (row < 0 || row >= int(choices.size())) return;
    // The driver may have gone while the dialog ran, so it is fetched anew; the pointer from the
    // top of the function may no longer be valid.
    if (CaptureDriver* d = driverOf(guard)) d->setFrameSize(choices[std::size_t(row)]);
}

void runCompressionDialog(CaptureWindow& window) {
    CaptureDriver* driver = window.driver();
    if (!driver) return;
    const QPointer<CaptureWindow> guard(&window);

    QDialog dialog(&window);
    dialog.setWindowTitle(QStringLiteral("Video Compression - %1").arg(driver->name()));
    auto* layout = new QVBoxLayout(&dialog);
    const std::vector<DriverControl> controls = driver->compressionControls();
    // With no settings to show, a note takes the place of the form, and Close is the only button
    // either way.
    if (controls.empty()) {
        auto* note =
            new QLabel(QStringLiteral("This camera has no compression settings."), &dialog);
        note->setObjectName(kNoCompressionNote);
        layout->addWidget(note);
    } else {
        auto* form = new QFormLayout;
        addControls(form, controls, guard, &dialog);
        layout->addLayout(form);
    }
    layout->addWidget(closeButton(dialog));
    run(dialog);
}

} // namespace driverDialogs
