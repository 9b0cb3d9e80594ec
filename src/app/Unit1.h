#pragma once
// TForm1, the main window: its controls, the two working images and every
// command of the program, each a click handler. The state it shows lives in
// its WindowModel; the controls mirror it, and the label captions are written
// in one place, from the model's signals.

#include "app/WindowModel.h"
#include "capture/DriverRegistry.h"
#include "capture/FrameClipboard.h"
#include "imaging/EllipticalOutline.h"
#include "imaging/HeadSearch.h"
#include "imaging/TBitmap.h"

#include <QWidget>

#include <cstdint>
#include <memory>
#include <string_view>

#include "app/OpenPictureDialog.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTimer;
class TImage;
class ImageContextMenu;
class FileDrop;
class HeadFollower;
class VideoPlayback;

class TForm1 : public QWidget {
    // Built before the members below that name its state.
    WindowModel m_model;

public:
    explicit TForm1(QWidget* Owner = nullptr);
    ~TForm1() override;

    // The controls, each owned by the window.
    QGroupBox* GroupBox1 = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    TImage* Image1 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    TImage* Image2 = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* Button5 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QPushButton* Button6 = nullptr;
    QPushButton* Button7 = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* Label8 = nullptr;
    QLabel* Label9 = nullptr;
    QLabel* Label10 = nullptr;
    QLabel* Label11 = nullptr;
    QLabel* Label12 = nullptr;
    QLabel* Label13 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLabel* Label14 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLabel* Label15 = nullptr;
    QPushButton* Btn_PREVIEW = nullptr;
    QLabel* Panel1 = nullptr; // a raised panel showing its caption in its middle
    QTimer* Timer1 = nullptr;
    TImage* Image3 = nullptr;
    QPushButton* Btn_STOP = nullptr;
    QPushButton* Btn_SOURCE = nullptr;
    QPushButton* Btn_FORMAT = nullptr;
    QPushButton* Btn_COMPRESSION = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    std::unique_ptr<TOpenPictureDialog> OpenPictureDialog1;

    // The handlers. Each takes the object that sent the event and ignores it.
    void Button3Click(QObject* Sender);
    void Button1Click(QObject* Sender);
    // What Button1Click does with the chosen file: a file dropped on the
    // window opens the same way.
    void openPictureFile(const QString& path);
    void Button2Click(QObject* Sender);
    void Button4Click(QObject* Sender);
    void Button6Click(QObject* Sender);
    void Button7Click(QObject* Sender);
    void FormCreate(QObject* Sender);

    // Image operations from sourceBitmap into workBitmap, shown in Image2.
    void trans_BW();
    void smoothImage();

    // Head detection (Unit1Head.cpp).
    void Button5Click(QObject* Sender);

    // The image methods of the head detection, on the window's images, the
    // outline table and the radius range.
    void searchForHead();
    std::int32_t perimGrad(const EllipticalOutline& outline, std::int32_t cx, std::int32_t cy);
    void makeEllipticalOutline(EllipticalOutline& outline, std::int32_t a, std::int32_t b);
    void freeOutline(EllipticalOutline& outline);
    void displayEllipse();

    // True while a head detection runs. It lets messages run, so clicks and
    // ticks are handled inside it: another detection is ignored then, and
    // Exit or the close box wait for it to end at its next pump.
    bool headDetectionRunning() const { return m_model.detectionRunning(); }

    // The camera (Unit1Capture.cpp).
    void Timer1Timer(QObject* Sender);
    void Btn_PREVIEWClick(QObject* Sender);
    void Btn_STOPClick(QObject* Sender);
    void Btn_SOURCEClick(QObject* Sender);
    void Btn_FORMATClick(QObject* Sender);
    void Btn_COMPRESSIONClick(QObject* Sender);

    // The two working images (the current input and the last result) and
    // the radius range of the head detection: the model's, named here as the
    // window's own. Both images are empty once the window is built; Exit
    // releases them.
    std::unique_ptr<TBitmap>& sourceBitmap = m_model.sourceBitmap;
    std::unique_ptr<TBitmap>& workBitmap = m_model.workBitmap;
    std::int32_t& minRadius = m_model.minRadius;
    std::int32_t& maxRadius = m_model.maxRadius;

    // What the window shows, and the head options, bounds and following.
    WindowModel& model() { return m_model; }
    const WindowModel& model() const { return m_model; }

    // The picture an image control shows: Image1 (the loaded picture, the
    // source image after a head detection), Image2 (the result), or Image3
    // (the last camera frame); nullptr when it shows no bitmap.
    const TBitmap* shownBitmap(ImageView view) const;

    // The widget that holds the controls placed on the window. It sits in a
    // scroll area, so that all controls scroll together.
    QWidget* client() const { return m_client; }
    QScrollArea* scrollBox() const { return m_scrollBox; }

    // Sets the window's scroll ranges: a scroll bar shows in a direction whose
    // range exceeds the client area there, and 0 removes it.
    void setScrollRanges(int horizontal, int vertical);

    // Beyond the controls: the context menu of the images and the camera
    // panel (with the lab it opens), and files dropped on the window.
    ImageContextMenu* imageContextMenu() const { return m_imageContextMenu; }
    FileDrop* fileDrop() const { return m_fileDrop; }
    // Following the head on every camera frame (off until switched on).
    HeadFollower* headFollower() const { return m_headFollower; }
    // A video file played as the camera, and its keys.
    VideoPlayback* videoPlayback() const { return m_videoPlayback; }

    // The cameras the capture windows connect through, and the frame
    // clipboard they copy each grabbed frame to, where the tick takes it.
    DriverRegistry& drivers() { return m_drivers; }
    FrameClipboard& frameClipboard() { return m_frameClipboard; }

protected:
    void closeEvent(class QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class HeadDetectionView;
    enum class PendingClose { None, Exit, CloseBox };

    void buildControls();
    // Shows the model: the labels, the radius edits, the pictures asked for,
    // the marks over the live picture.
    void showModel();
    void runImageRule(std::string_view command);
    void runHeadDetection();
    void runReducedHeadDetection();
    void finishHeadDetection();

    QScrollArea* m_scrollBox = nullptr;
    QWidget* m_client = nullptr;
    // The best match of the running head detection.
    BestMatch m_headMatch;
    DriverRegistry m_drivers;
    FrameClipboard m_frameClipboard;
    PendingClose m_pendingClose = PendingClose::None;
    ImageContextMenu* m_imageContextMenu = nullptr;
    FileDrop* m_fileDrop = nullptr;
    HeadFollower* m_headFollower = nullptr;
    VideoPlayback* m_videoPlayback = nullptr;
};

// The one main window, set as soon as it is being built.
extern TForm1* Form1;

// The outlines of the running head detection, all released between detections.
extern OutlineTable outlines;

// The size the capture window is created at: 0 until FormCreate has run.
extern std::int32_t captureWidth;
extern std::int32_t captureHeight;

// Sets a label's caption; the label takes the width of its text, as labels
// that size themselves do, so a longer number is never cut off.
void setCaption(QLabel* label, const QString& caption);

// Builds the main window and then runs its FormCreate, as start-up does.
std::unique_ptr<TForm1> createMainForm();
