#include "app/Unit1.h"

#include "app/AppIcon.h"
#include "app/Application.h"
#include "app/FileDrop.h"
#include "app/HeadFollower.h"
#include "app/ImageContextMenu.h"
#include "app/RuleCaptions.h"
#include "app/TImage.h"
#include "app/Unit1Capture.h"
#include "app/VideoPlayback.h"
#include "imaging/PixelRules.h"
#include "pictures/PictureFile.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTimer>

TForm1* Form1 = nullptr;
std::int32_t captureWidth = 0;
std::int32_t captureHeight = 0;

namespace {

constexpr int kClientWidth = 686;
constexpr int kClientHeight = 569;

template <class Control>
Control* place(QWidget* parent, const char* name, int left, int top, int width, int height) {
    auto* control = new Control(parent);
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(left, top, width, height);
    return control;
}

QLabel* placeLabel(QWidget* parent, const char* name, int left, int top, int width, int height,
                   const char* caption) {
    auto* label = place<QLabel>(parent, name, left, top, width, height);
    label->setText(QString::fromUtf8(caption));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

template <class Control>
Control* placeWithText(QWidget* parent, const char* name, int left, int top, int width, int height,
                       const char* text) {
    auto* control = place<Control>(parent, name, left, top, width, height);
    control->setText(QString::fromUtf8(text));
    return control;
}

QPushButton* placeRuleButton(QWidget* parent, const char* name, int left, int top, int width,
                             int height, std::string_view command) {
    auto* button = place<QPushButton>(parent, name, left, top, width, height);
    button->setText(ruleCaptions::ruleCaption(command));
    return button;
}

QGroupBox* placeGroupBox(QWidget* parent, const char* name, int left, int top, int width,
                         int height, const char* caption) {
    auto* box = place<QGroupBox>(parent, name, left, top, width, height);
    box->setTitle(QString::fromUtf8(caption));
    return box;
}

void setNumber(QLabel* label, std::int32_t value) {
    setCaption(label, QString::number(value));
}

} // namespace

TForm1::TForm1(QWidget* Owner) : QWidget(Owner, Qt::Window) {
    Form1 = this;

    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Quorvane"));
    setWindowIcon(appIcon());
    // A fixed single border with a close box only: no minimise, no maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    move(152, 73);
    setFixedSize(kClientWidth, kClientHeight);

    // One 8-point sans-serif font for the window and every control; the CJK
    // family supplies the Traditional Chinese captions.
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("DejaVu Sans"),
                      QStringLiteral("WenQuanYi Micro Hei")});
    font.setPixelSize(11);
    setFont(font);

    m_scrollBox = new QScrollArea(this);
    m_scrollBox->setObjectName(QStringLiteral("scrollBox"));
    m_scrollBox->setFrameShape(QFrame::NoFrame);
    m_scrollBox->setGeometry(0, 0, kClientWidth, kClientHeight);
    // The client fills the visible area and grows past it only to the scroll
    // ranges, so scroll bars appear just when a range exceeds the client area.
    m_scrollBox->setWidgetResizable(true);
    m_client = new QWidget;
    m_client->setObjectName(QStringLiteral("client"));
    m_scrollBox->setWidget(m_client);

    buildControls();
    showModel();
    // The context menu on the images and the camera panel, its shortcuts and
    // dropped files: none of them changes a control of the window. Nor does
    // the head follower until it is switched on.
    m_headFollower = new HeadFollower(m_model, this);
    m_imageContextMenu = new ImageContextMenu(*this);
    m_fileDrop = new FileDrop(*this);
    m_videoPlayback = new VideoPlayback(*this);
    const auto popUp = [this](QWidget* control, ImageView view) {
        control->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(control, &QWidget::customContextMenuRequested, this,
                         [this, control, view](const QPoint& at) {
                             QMenu* menu = m_imageContextMenu->menuFor(view);
                             menu->setAttribute(Qt::WA_DeleteOnClose);
                             menu->popup(control->mapToGlobal(at));
                         });
    };
    popUp(Image1, ImageView::Source);
    popUp(Image2, ImageView::Result);
    // Image3 and the capture window lie inside the panel and leave the
    // request to it.
    popUp(Panel1, ImageView::Frame);

    sourceBitmap = std::make_unique<TBitmap>();
    workBitmap = std::make_unique<TBitmap>();
}

TForm1::~TForm1() {
    // The child windows (the capture windows, the lab) hold on to the model,
    // the driver registry and the frame clipboard, which end before QWidget
    // deletes its children: they go first.
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    if (Form1 == this) Form1 = nullptr;
}

// The controls in the order the window describes them; positions are in
// pixels within the parent.
void TForm1::buildControls() {
    QWidget* form = m_client;

    Label1 = placeLabel(form, "Label1", 473, 271, 6, 13, "0");
    Label2 = placeLabel(form, "Label2", 473, 287, 6, 13, "0");
    Label3 = placeLabel(form, "Label3", 561, 271, 6, 13, "0");
    Label4 = placeLabel(form, "Label4", 424, 272, 43, 13, "位置X：");
    Label5 = placeLabel(form, "Label5", 424, 288, 43, 13, "位置Y：");
    Label6 = placeLabel(form, "Label6", 520, 272, 36, 13, "半徑：");
    Label7 = placeLabel(form, "Label7", 561, 288, 6, 13, "0");
    Label12 = placeLabel(form, "Label12", 520, 288, 36, 13, "分數：");

    GroupBox1 = placeGroupBox(form, "GroupBox1", 1, 0, 336, 265, "1");
    Image1 = place<TImage>(GroupBox1, "Image1", 8, 16, 321, 241);
    // The next four lie below the bottom of their group box (265 high) and so
    // are never seen; they are kept where they were placed.
    Label8 = placeLabel(GroupBox1, "Label8", 35, 528, 6, 13, "0");
    Label9 = placeLabel(GroupBox1, "Label9", 106, 528, 6, 13, "0");
    Label10 = placeLabel(GroupBox1, "Label10", 14, 528, 19, 13, "X：");
    Label11 = placeLabel(GroupBox1, "Label11", 87, 528, 19, 13, "Y：");

    GroupBox2 = placeGroupBox(form, "GroupBox2", 344, 0, 337, 265, "2");
    Image2 = place<TImage>(GroupBox2, "Image2", 8, 16, 321, 241);
    // Likewise unseen below the group box: the radius range and its titles.
    Label13 = placeLabel(GroupBox2, "Label13", 21, 530, 60, 13, "自最小半徑");
    Label14 = placeLabel(GroupBox2, "Label14", 117, 530, 84, 13, "偵測至最大半徑");
    Label15 = placeLabel(GroupBox2, "Label15", 240, 529, 60, 13, "間距最大25");
    Edit1 = placeWithText<QLineEdit>(GroupBox2, "Edit1", 80, 528, 33, 21, "16");
    Edit2 = placeWithText<QLineEdit>(GroupBox2, "Edit2", 200, 528, 33, 21, "25");

    // The rule buttons take their captions from the rule captions' table.
    Button1 = placeWithText<QPushButton>(form, "Button1", 8, 275, 65, 25, "開啟圖形檔");
    Button2 = placeRuleButton(form, "Button2", 80, 275, 81, 25, "hsv");
    Button3 = placeWithText<QPushButton>(form, "Button3", 616, 276, 65, 25, "Exit");
    Button4 = placeRuleButton(form, "Button4", 160, 275, 89, 25, "crcb");
    Button7 = placeRuleButton(form, "Button7", 248, 275, 41, 25, "bw");
    Button6 = placeRuleButton(form, "Button6", 288, 275, 41, 25, "edge");
    Button5 = placeRuleButton(form, "Button5", 328, 275, 89, 25, ruleCaptions::kHeadCommand);
    Btn_PREVIEW = placeWithText<QPushButton>(form, "Btn_PREVIEW", 344, 320, 89, 25, "Preview");

    Panel1 = placeLabel(form, "Panel1", 8, 312, 321, 241, "Panel1");
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setAlignment(Qt::AlignCenter);
    Image3 = place<TImage>(Panel1, "Image3", 0, 0, 321, 241);

    Btn_STOP = placeWithText<QPushButton>(form, "Btn_STOP", 344, 352, 89, 25, "STOP");
    Btn_SOURCE = placeWithText<QPushButton>(form, "Btn_SOURCE", 344, 384, 89, 25, "Video Source");
    Btn_FORMAT = placeWithText<QPushButton>(form, "Btn_FORMAT", 344, 416, 89, 25, "Video Format");
    Btn_COMPRESSION =
        placeWithText<QPushButton>(form, "Btn_COMPRESSION", 344, 448, 89, 25, "Video Compression");
    CheckBox1 = placeWithText<QCheckBox>(form, "CheckBox1", 344, 488, 209, 33,
                                         "加入你的 \"膚色偵測(HSV)\" 演算法");
    CheckBox1->setEnabled(false);

    OpenPictureDialog1 = std::make_unique<TOpenPictureDialog>(this);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kTimerInterval);

    // The keyboard visits the controls by their tab order within each parent:
    // the two group boxes first (only GroupBox2 holds fields), then the buttons.
    const QList<QWidget*> tabOrder = {
        Edit1,   Edit2,       Button1,  Button2,    Button3,    Button4,         Button5,  Button6,
        Button7, Btn_PREVIEW, Btn_STOP, Btn_SOURCE, Btn_FORMAT, Btn_COMPRESSION, CheckBox1};
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);

    const auto onClick = [this](QPushButton* button, void (TForm1::*handler)(QObject*)) {
        connectHandler(button, &QPushButton::clicked, this,
                       [this, button, handler] { (this->*handler)(button); });
    };
    onClick(Button1, &TForm1::Button1Click);
    onClick(Button2, &TForm1::Button2Click);
    onClick(Button3, &TForm1::Button3Click);
    onClick(Button4, &TForm1::Button4Click);
    onClick(Button5, &TForm1::Button5Click);
    onClick(Button6, &TForm1::Button6Click);
    onClick(Button7, &TForm1::Button7Click);
    onClick(Btn_PREVIEW, &TForm1::Btn_PREVIEWClick);
    onClick(Btn_STOP, &TForm1::Btn_STOPClick);
    onClick(Btn_SOURCE, &TForm1::Btn_SOURCEClick);
    onClick(Btn_FORMAT, &TForm1::Btn_FORMATClick);
    onClick(Btn_COMPRESSION, &TForm1::Btn_COMPRESSIONClick);
    connectHandler(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(Timer1); });
}

void TForm1::showModel() {
    // The one place the result labels are written.
    QObject::connect(&m_model, &WindowModel::headPositionChanged, this,
                     [this](std::int32_t x, std::int32_t y, std::int32_t radius) {
                         setNumber(Label1, x);
                         setNumber(Label2, y);
                         setNumber(Label3, radius);
                     });
    QObject::connect(&m_model, &WindowModel::headScoreChanged, this,
                     [this](std::int32_t score) { setNumber(Label7, score); });
    QObject::connect(&m_model, &WindowModel::pictureSizeChanged, this,
                     [this](int width, int height) {
                         setScrollRanges(width, height);
                         setNumber(Label8, width);
                         setNumber(Label9, height);
                     });

    // The radius edits and the model hold the same texts: what is typed goes
    // to the model, what the model is given shows in the edits.
    m_model.setRadiusTexts(Edit1->text(), Edit2->text());
    const auto typed = [this] { m_model.setRadiusTexts(Edit1->text(), Edit2->text()); };
    QObject::connect(Edit1, &QLineEdit::textChanged, this, typed);
    QObject::connect(Edit2, &QLineEdit::textChanged, this, typed);
    QObject::connect(&m_model, &WindowModel::radiusTextsChanged, this, [this] {
        const QSignalBlocker block1(Edit1);
        const QSignalBlocker block2(Edit2);
        if (Edit1->text() != m_model.minRadiusText()) Edit1->setText(m_model.minRadiusText());
        if (Edit2->text() != m_model.maxRadiusText()) Edit2->setText(m_model.maxRadiusText());
    });

    QObject::connect(&m_model, &WindowModel::sourceShown, this,
                     [this](const TBitmap& image) { Image1->showBitmap(image); });
    QObject::connect(&m_model, &WindowModel::resultShown, this,
                     [this](const TBitmap& image) { Image2->showBitmap(image); });
    QObject::connect(&m_model, &WindowModel::headMarksChanged, this, [this] {
        if (CaptureWindow* window = hCaptureWnd.window()) window->setMarks(m_model.headMarks());
    });
    connectHandler(&m_model, &WindowModel::headDetectionRequested, this,
                   [this] { Button5Click(Button5); });

    // Where the pointer is over the images, for whoever explains pixels.
    for (TImage* image : {Image1, Image2}) {
        image->setMouseTracking(true);
        image->installEventFilter(this);
    }
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseMove && (watched == Image1 || watched == Image2)) {
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        m_model.pointAt(at.x(), at.y(), watched == Image1);
    }
    return QWidget::eventFilter(watched, event);
}

const TBitmap* TForm1::shownBitmap(ImageView view) const {
    switch (view) {
    case ImageView::Source:
        return Image1->picture().bitmap();
    case ImageView::Result:
        return Image2->picture().bitmap();
    case ImageView::Frame:
        return Image3->picture().bitmap();
    }
    return nullptr;
}

void TForm1::FormCreate(QObject*) {
    // The window and Panel1 paint off-screen first: Qt's backing store already
    // does so for every widget, so there is nothing to switch on.
    Btn_STOP->setEnabled(false);
    captureWidth = 320;
    captureHeight = 240;
}

void TForm1::Button3Click(QObject*) {
    // A head detection searches the images while it lets messages run: Exit
    // then waits for it to stop at its next pump (Unit1Head.cpp).
    if (m_model.detectionRunning()) {
        m_pendingClose = PendingClose::Exit;
        return;
    }
    sourceBitmap.reset();
    workBitmap.reset();
    close();
}

void TForm1::setScrollRanges(int horizontal, int vertical) {
    m_client->setMinimumSize(horizontal, vertical);
    // The scroll area would recompute its bars at its next layout pass; do it now,
    // so the bars are right as soon as the command returns.
    QEvent layoutRequest(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(m_scrollBox, &layoutRequest);
}

void TForm1::Button1Click(QObject*) {
    if (!OpenPictureDialog1->Execute()) return;
    openPictureFile(OpenPictureDialog1->FileName);
}

void TForm1::openPictureFile(const QString& path) {
    // Image1 keeps its picture unless the whole file loads.
    Image1->setPicture(loadPictureFile(path));
    // Only a bitmap can become the source image: an icon or a metafile stays
    // shown, and is refused here.
    copyFromPicture(*sourceBitmap, Image1->picture());

    m_model.showPictureSize(Image1->picture().width(), Image1->picture().height());
    m_model.announceSourceReplaced(path);
}

// The image commands: each runs its rule of the rule table (by its command
// name) from the source image, which it never changes, into the work image,
// and shows the result in Image2.

void TForm1::runImageRule(std::string_view command) {
    imaging::runRule(imaging::pixelRule(command), *sourceBitmap, *workBitmap);
    Image2->showBitmap(*workBitmap);
}

void TForm1::Button2Click(QObject*) {
    runImageRule("hsv");
}

void TForm1::Button4Click(QObject*) {
    runImageRule("crcb");
}

void TForm1::trans_BW() {
    runImageRule("bw");
}

void TForm1::Button7Click(QObject*) {
    trans_BW();
}

void TForm1::smoothImage() {
    runImageRule("edge");
}

void TForm1::Button6Click(QObject*) {
    smoothImage();
}

void setCaption(QLabel* label, const QString& caption) {
    label->setText(caption);
    label->resize(label->fontMetrics().horizontalAdvance(caption), label->height());
}

std::unique_ptr<TForm1> createMainForm() {
    auto form = std::make_unique<TForm1>();
    form->FormCreate(form.get());
    return form;
}
