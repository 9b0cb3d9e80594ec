/*
 * Checks the main window as it stands when first shown, how it closes, and how its image controls
 * paint. A table holds each control's place, text and state, and one test looks the controls up by
 * object name and compares them with it. The fixture clears the global capture size before it
 * creates and shows the form, since the form's start-up step sets that size; a separate test
 * builds a bare form to see the state before that step. The painting tests give pixels colours
 * worked out from their coordinates and read them back from grabs of the widgets.
 */
#include "app/TImage.h"
#include "app/Unit1.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

namespace {

enum class Kind { Label, GroupBox, Image, Button, Edit, Panel, CheckBox };

// Positions are relative to the parent: Label8 at top 528 is measured from the top of GroupBox1,
// not of the window.
struct ControlRow {
    const char* name;
    Kind kind;
    const char* parent;
    int left, top, width, height;
    const char* text;
    bool enabled; // when the window is first shown
};

// The window's controls as they must stand when it is first shown.
const ControlRow kControls[] = {
    {"Label1", Kind::Label, "Form1", 473, 271, 6, 13, "0", true},
    {"Label2", Kind::Label, "Form1", 473, 287, 6, 13, "0", true},
    {"Label3", Kind::Label, "Form1", 561, 271, 6, 13, "0", true},
    {"Label4", Kind::Label, "Form1", 424, 272, 43, 13, "位置X：", true},
    {"Label5", Kind::Label, "Form1", 424, 288, 43, 13, "位置Y：", true},
    {"Label6", Kind::Label, "Form1", 520, 272, 36, 13, "半徑：", true},
    {"Label7", Kind::Label, "Form1", 561, 288, 6, 13, "0", true},
    {"Label12", Kind::Label, "Form1", 520, 288, 36, 13, "分數：", true},
    {"GroupBox1", Kind::GroupBox, "Form1", 1, 0, 336, 265, "1", true},
    {"Image1", Kind::Image, "GroupBox1", 8, 16, 321, 241, "", true},
    {"Label8", Kind::Label, "GroupBox1", 35, 528, 6, 13, "0", true},
    {"Label9", Kind::Label, "GroupBox1", 106, 528, 6, 13, "0", true},
    {"Label10", Kind::Label, "GroupBox1", 14, 528, 19, 13, "X：", true},
    {"Label11", Kind::Label, "GroupBox1", 87, 528, 19, 13, "Y：", true},
    {"GroupBox2", Kind::GroupBox, "Form1", 344, 0, 337, 265, "2", true},
    {"Image2", Kind::Image, "GroupBox2", 8, 16, 321, 241, "", true},
    {"Label13", Kind::Label, "GroupBox2", 21, 530, 60, 13, "自最小半徑", true},
    {"Label14", Kind::Label, "GroupBox2", 117, 530, 84, 13, "偵測至最大半徑", true},
    {"Label15", Kind::Label, "GroupBox2", 240, 529, 60, 13, "間距最大25", true},
    {"Edit1", Kind::Edit, "GroupBox2", 80, 528, 33, 21, "16", true},
    {"Edit2", Kind::Edit, "GroupBox2", 200, 528, 33, 21, "25", true},
    {"Button1", Kind::Button, "Form1", 8, 275, 65, 25, "開啟圖形檔", true},
    {"Button2", Kind::Button, "Form1", 80, 275, 81, 25, "膚色偵測(HSV)", true},
    {"Button3", Kind::Button, "Form1", 616, 276, 65, 25, "Exit", true},
    {"Button4", Kind::Button, "Form1", 160, 275, 89, 25, "膚色偵測(CrCb)", true},
    {"Button7", Kind::Button, "Form1", 248, 275, 41, 25, "黑白", true},
    {"Button6", Kind::Button, "Form1", 288, 275, 41, 25, "輪廓", true},
    {"Button5", Kind::Button, "Form1", 328, 275, 89, 25, "人臉偵測(橢圓)", true},
    {"Btn_PREVIEW", Kind::Button, "Form1", 344, 320, 89, 25, "Preview", true},
    {"Panel1", Kind::Panel, "Form1", 8, 312, 321, 241, "Panel1", true},
    {"Image3", Kind::Image, "Panel1", 0, 0, 321, 241, "", true},
    {"Btn_STOP", Kind::Button, "Form1", 344, 352, 89, 25, "STOP", false},
    {"Btn_SOURCE", Kind::Button, "Form1", 344, 384, 89, 25, "Video Source", true},
    {"Btn_FORMAT", Kind::Button, "Form1", 344, 416, 89, 25, "Video Format", true},
    {"Btn_COMPRESSION", Kind::Button, "Form1", 344, 448, 89, 25, "Video Compression", true},
    {"CheckBox1", Kind::CheckBox, "Form1", 344, 488, 209, 33, "加入你的 \"膚色偵測(HSV)\" 演算法",
     false},
};

// The controls' text, and whether the widget is of the row's kind.
std::pair<bool, QString> kindAndText(const QWidget* w, Kind kind) {
    // Each branch reads the text only if the cast succeeded. A widget of the wrong class gives
    // false and an empty text, so the test reports it instead of crashing.
    switch (kind) {
    case Kind::Label:
    case Kind::Panel: {
        auto* label = qobject_cast<const QLabel*>(w);
        // Labels and panels are both QLabel widgets here, told apart by their frame: a Panel frame
        // makes it a panel, and any other frame a plain label. A framed label would thus fail a
        // Label row.
        const bool panel = label && label->frameShape() == QFrame::Panel;
        return {label && panel == (kind == Kind::Panel), label ? label->text() : QString()};
    }
    case Kind::GroupBox: {
        auto* box = qobject_cast<const QGroupBox*>(w);
        return {box != nullptr, box ? box->title() : QString()};
    }
    case Kind::Image:
        // dynamic_cast needs no Qt meta-object for TImage, as qobject_cast would. Images have no
        // text, so their rows carry an empty one.
        return {dynamic_cast<const TImage*>(w) != nullptr, QString()};
    case Kind::Button: {
        auto* button = qobject_cast<const QPushButton*>(w);
        return {button != nullptr, button ? button->text() : QString()};
    }
    case Kind::Edit: {
        auto* edit = qobject_cast<const QLineEdit*>(w);
        return {edit != nullptr, edit ? edit->text() : QString()};
    }
    case Kind::CheckBox: {
        auto* box = qobject_cast<const QCheckBox*>(w);
        return {box != nullptr, box ? box->text() : QString()};
    }
    }
    return {false, QString()};
}

class MainWindow : public testing::Test {
protected:
    void SetUp() override {
        // These globals outlive each test. Without the reset, 320 and 240 left by an earlier form
        // would satisfy the start-up checks even if this form never set them.
        captureWidth = captureHeight = 0; // as at program start
        form = createMainForm();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    QWidget* control(const char* name) const {
        // The search goes through all levels below the form, so controls inside group boxes are
        // found too. It gives null for an unknown name.
        return form->findChild<QWidget*>(QString::fromLatin1(name));
    }

    QString parentName(const QWidget* w) const {
        // Controls placed directly on the window are children of its client widget, which the
        // table calls "Form1"; other parents go by their own object names.
        return w->parentWidget() == form->client() ? QStringLiteral("Form1")
                                                   : w->parentWidget()->objectName();
    }

    std::unique_ptr<TForm1> form;
};

// The count of 24 at the end equals the number of rows whose parent is Form1. A control added
// directly to the window needs a new row and a higher count; one added inside a group box or the
// panel is not noticed by the count.
TEST_F(MainWindow, ControlsStandAsTheTableSays) {
    for (const ControlRow& row : kControls) {
        SCOPED_TRACE(row.name);
        QWidget* w = control(row.name);
        // A missing control ends the test here, since the checks below dereference the pointer.
        ASSERT_NE(w, nullptr);
        auto [isKind, text] = kindAndText(w, row.kind);
        EXPECT_TRUE(isKind);
        EXPECT_EQ(parentName(w).toStdString(), row.parent);
        EXPECT_EQ(w->geometry(), QRect(row.left, row.top, row.width, row.height));
        EXPECT_EQ(text.toStdString(), row.text);
        EXPECT_EQ(w->isEnabled(), row.enabled);
    }
    // Every control placed on the window is in the table.
    EXPECT_EQ(form->client()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(), 24);
}

TEST_F(MainWindow, KeyboardVisitsControlsInTabOrder) {
    const QStringList expected = {"Edit1",      "Edit2",           "Button1",  "Button2",
                                  "Button3",    "Button4",         "Button5",  "Button6",
                                  "Button7",    "Btn_PREVIEW",     "Btn_STOP", "Btn_SOURCE",
                                  "Btn_FORMAT", "Btn_COMPRESSION", "CheckBox1"};
    QStringList chain;
    QWidget* w = form->Edit1;
    // Qt's focus chain is a ring that also holds widgets the Tab key skips, so the loop runs until
    // it is back at Edit1 and keeps only the expected names. Disabled controls stay in the ring,
    // which is why Btn_STOP is listed.
    do {
        if (expected.contains(w->objectName())) chain << w->objectName();
        w = w->nextInFocusChain();
    } while (w != form->Edit1);
    EXPECT_EQ(chain, expected);
}

TEST_F(MainWindow, WindowIsFixedWithACloseBoxOnly) {
    EXPECT_EQ(form->windowTitle(), "Quorvane");
    EXPECT_EQ(form->pos(), QPoint(152, 73));
    EXPECT_EQ(form->size(), QSize(686, 569));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
    const Qt::WindowFlags flags = form->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(form->windowIcon().isNull());
    // value(0) gives an invalid size when the icon has none, so the comparison fails without
    // reading past the list.
    EXPECT_EQ(form->windowIcon().availableSizes().value(0), QSize(32, 32));
    // Every control lies within the client area, so no scroll bar shows.
    EXPECT_FALSE(form->scrollBox()->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(form->scrollBox()->verticalScrollBar()->isVisible());
    EXPECT_EQ(Form1, form.get());
}

TEST_F(MainWindow, StartsIdleWithEmptyImages) {
    EXPECT_FALSE(form->Timer1->isActive());
    // The interval is in milliseconds, so 33 means about 30 ticks a second once the timer runs.
    EXPECT_EQ(form->Timer1->interval(), 33);
    EXPECT_FALSE(form->CheckBox1->isChecked());
    for (const TImage* image : {form->Image1, form->Image2, form->Image3})
        EXPECT_EQ(image->picture().graphic(), nullptr);
    EXPECT_EQ(form->sourceBitmap->width(), 0);
    EXPECT_EQ(form->workBitmap->height(), 0);
    // The fixture set both to 0, so these values must come from creating or showing the form.
    EXPECT_EQ(captureWidth, 320);
    EXPECT_EQ(captureHeight, 240);
}

TEST(MainWindowCreation, FormCreateRunsAfterTheImagesExist) {
    captureWidth = captureHeight = 0;
    // Building the form directly leaves FormCreate uncalled, so the capture size is still 0 and
    // Btn_STOP still enabled, while both bitmaps already exist. The explicit call below then has
    // to change all three.
    TForm1 form;
    EXPECT_EQ(captureWidth, 0);
    EXPECT_EQ(captureHeight, 0);
    ASSERT_TRUE(form.sourceBitmap && form.workBitmap);
    EXPECT_TRUE(form.Btn_STOP->isEnabled());
    form.FormCreate(&form);
    EXPECT_EQ(captureWidth, 320);
    EXPECT_EQ(captureHeight, 240);
    EXPECT_FALSE(form.Btn_STOP->isEnabled());
}

TEST_F(MainWindow, ControlsBelowTheirGroupBoxesAreNeverSeen) {
    for (const char* name : {"Label8", "Label9", "Label10", "Label11", "Label13", "Label14",
                             "Label15", "Edit1", "Edit2"}) {
        SCOPED_TRACE(name);
        QWidget* w = control(name);
        // Edit1, for example, starts at y = 528 in a group box 265 high. Qt clips children to
        // their parent, so nothing of it can appear, even though it keeps its place in the tab
        // order.
        EXPECT_FALSE(w->parentWidget()->rect().intersects(w->geometry()));
        EXPECT_TRUE(w->visibleRegion().isEmpty());
    }
    // A label that can be seen is checked too; otherwise a window that shows nothing at all would
    // pass.
    EXPECT_FALSE(form->Label1->visibleRegion().isEmpty());
}

TEST_F(MainWindow, ExitReleasesTheImagesAndClosesTheWindow) {
    QTest::mouseClick(form->Button3, Qt::LeftButton);
    EXPECT_EQ(form->sourceBitmap, nullptr);
    EXPECT_EQ(form->workBitmap, nullptr);
    EXPECT_FALSE(form->isVisible());
}

// A picture wider and taller than the control, with a colour of its own at
// every pixel.
TBitmap gradient(int width, int height) {
    // Each channel wraps after 255: the pixel at (320, 240) gets red 64, green 240 and blue 48,
    // from 560 - 512.
    TBitmap image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y,
                           static_cast<TColor>(colourWord(x & 0xFF, y & 0xFF, (x + y) & 0xFF)));
    return image;
}

QRgb asQRgb(ColourWord c) {
    // Going through the channel functions avoids relying on ColourWord and QRgb having the same
    // byte order.
    return qRgb(redOf(c), greenOf(c), blueOf(c));
}

TEST_F(MainWindow, ImagesShowTheTopLeftOfThePictureAtNaturalSize) {
    // The picture is larger than the 321 by 241 control, so (320, 240) is the last pixel in view.
    // Scaling or centring would put another pixel's colour there.
    TBitmap large = gradient(640, 480);
    form->Image2->showBitmap(large);
    const QImage shot = form->Image2->grab().toImage();
    ASSERT_EQ(shot.size(), QSize(321, 241));
    for (auto [x, y] : {std::pair{0, 0}, {320, 240}, {100, 7}})
        EXPECT_EQ(shot.pixel(x, y), asQRgb(large.pixel(x, y)));

    // Later writes reach the control only when the image is shown again.
    large.setPixel(5, 5, clRed);
    // The shown picture must not follow the bitmap it came from, so the pixel still has the colour
    // of the first grab although the bitmap now holds red.
    EXPECT_EQ(form->Image2->grab().toImage().pixel(5, 5), shot.pixel(5, 5));
    form->Image2->showBitmap(large);
    EXPECT_EQ(form->Image2->grab().toImage().pixel(5, 5), qRgb(255, 0, 0));
}

TEST_F(MainWindow, ParentShowsWherePictureDoesNotReach) {
    // The group box is grabbed rather than the image control, so that whatever lies behind the
    // uncovered part is in the shot too.
    const QImage before = form->GroupBox2->grab().toImage();
    const TBitmap small = gradient(100, 50);
    form->Image2->showBitmap(small);
    const QImage after = form->GroupBox2->grab().toImage();
    const QPoint origin = form->Image2->pos();
    // In a 100 by 50 picture (99, 49) is the last pixel. The next two checks look one column past
    // its right edge and one row below it, where the parent must look as it did before.
    EXPECT_EQ(after.pixel(origin + QPoint(99, 49)), asQRgb(small.pixel(99, 49)));
    EXPECT_EQ(after.pixel(origin + QPoint(100, 10)), before.pixel(origin + QPoint(100, 10)));
    EXPECT_EQ(after.pixel(origin + QPoint(10, 50)), before.pixel(origin + QPoint(10, 50)));

    // An empty image shows nothing.
    form->Image2->showBitmap(TBitmap());
    // Comparing the whole group box with the first grab also shows that nothing of the small
    // picture remains.
    EXPECT_EQ(form->GroupBox2->grab().toImage(), before);
}

} // namespace
