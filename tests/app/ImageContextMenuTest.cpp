// The context menu on the images and the camera panel (save, copy, lab, and
// the shortcuts it shows) and files dropped on the window.
#include "app/ImageContextMenu.h"
#include "app/FileDrop.h"
#include "app/LabWindow.h"
#include "app/TImage.h"
#include "app/Unit1.h"
#include "pictures/ImageFiles.h"
#include "support/app/DialogsSpy.h"
#include "support/imaging/TestPictures.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QDropEvent>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

using Target = ImageContextMenu::Target;
using testpictures::randomPicture;

// Adjacent string literals are joined at compile time, so QUORVANE_TEST_DATA has to expand to a
// quoted literal; a variable would not compile inside QStringLiteral.
const QString kPhoto = QStringLiteral(QUORVANE_TEST_DATA "/photos/grace_hopper-320x240.bmp");

// Gives each test a new window, a spy for the dialogs and an empty temporary folder. Members are
// destroyed in reverse order, so the window goes before the folder and the spy it may still use.
class WindowAdditions : public testing::Test {
protected:
    void SetUp() override {
        form = createMainForm();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        // The pointer is fetched from the present form and not owned here. A test that replaces
        // form must fetch it again before using menu.
        menu = form->imageContextMenu();
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(folder.isValid());
    }

    QString inFolder(const QString& name) const { return folder.filePath(name); }

    // Each control showing a different picture.
    void showAll() {
        // The order counts: Button2Click computes Image2 from the source image, so the photo has
        // to be loaded first. Image3 gets its own 40 × 30 picture, so saving or copying the wrong
        // control gives a different image.
        form->openPictureFile(kPhoto);
        form->Button2Click(form->Button2);
        form->Image3->showBitmap(randomPicture(40, 30, 3));
    }

    // Dereferences the bitmap without a check, so it may be called only when the control shows a
    // bitmap, as after showAll(). The reference points into the control's picture and is good only
    // until that picture is replaced.
    const TBitmap& shown(Target target) const {
        const TImage* image = target == Target::Source   ? form->Image1
                              : target == Target::Result ? form->Image2
                                                         : form->Image3;
        return *image->picture().bitmap();
    }

    DialogsSpy dialogs;
    QTemporaryDir folder;
    std::unique_ptr<TForm1> form;
    ImageContextMenu* menu = nullptr;
};

TEST_F(WindowAdditions, SavingWritesExactlyTheShownImageInTheChosenFormat) {
    showAll();
    struct Case {
        Target target;
        const char* name;
        bool lossless;
    };
    // Result is written twice, as BMP and as JPEG, so the extension alone must choose the format,
    // and "frame.PNG" requires that its case does not matter. JPEG changes pixel values, so for it
    // only the size is compared.
    for (const Case& c :
         {Case{Target::Source, "source.png", true}, Case{Target::Result, "result.bmp", true},
          Case{Target::Frame, "frame.PNG", true}, Case{Target::Result, "result.jpg", false}}) {
        SCOPED_TRACE(c.name);
        // The answer is set anew in each round because it captures the loop's c by reference; it
        // must not be called after its round has ended.
        dialogs.answerSaveFile = [&](const QString&) {
            return inFolder(QString::fromLatin1(c.name));
        };
        menu->saveAction(c.target)->trigger();
        // Stops here on a failed save, as reading back a file that was not written would only hide
        // the message that explains the failure.
        ASSERT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('\n').toStdString();
        const TBitmap written = readSourceImage(inFolder(QString::fromLatin1(c.name)));
        if (c.lossless) {
            EXPECT_EQ(written, shown(c.target));
        } else {
            EXPECT_EQ(written.width(), shown(c.target).width());
            EXPECT_EQ(written.height(), shown(c.target).height());
        }
    }
    // The file's kind follows its extension: a BMP file starts with "BM".
    QFile bmp(inFolder(QStringLiteral("result.bmp")));
    ASSERT_TRUE(bmp.open(QIODevice::ReadOnly));
    EXPECT_EQ(bmp.read(2), QByteArray("BM"));
}

TEST_F(WindowAdditions, SavingOffersTheLastFolderAgain) {
    showAll();
    dialogs.answerSaveFile = [&](const QString&) { return inFolder(QStringLiteral("a.png")); };
    menu->save(Target::Result);
    menu->save(Target::Source);
    // Both saves are answered with a.png, yet the second offer is source.png inside that folder.
    // So the folder is remembered from the last answer, while the name comes from the target and
    // not from the file chosen before.
    ASSERT_EQ(dialogs.offeredSaveNames.size(), 2);
    EXPECT_EQ(dialogs.offeredSaveNames[0], QStringLiteral("result.png"));
    EXPECT_EQ(dialogs.offeredSaveNames[1], folder.path() + QStringLiteral("/source.png"));
}

TEST_F(WindowAdditions, SavingCancelledOrRefusedLeavesNoFile) {
    showAll();
    menu->save(Target::Result); // cancelled: no answer
    EXPECT_TRUE(QDir(folder.path()).isEmpty());

    // Here a name is given, but its extension is one that cannot be written. The refusal must come
    // before a file is created, or an empty result.gif would be left in the folder.
    dialogs.answerSaveFile = [&](const QString&) { return inFolder(QStringLiteral("result.gif")); };
    menu->saveAction(Target::Result)->trigger();
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_TRUE(dialogs.errors[0].contains(QStringLiteral("gif")))
        << dialogs.errors[0].toStdString();
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
}

TEST_F(WindowAdditions, NothingShownNothingToSaveOrCopy) {
    QMenu* popup = menu->menuFor(Target::Result);
    EXPECT_FALSE(menu->saveAction(Target::Result)->isEnabled());
    EXPECT_FALSE(menu->copyAction(Target::Result)->isEnabled());
    EXPECT_TRUE(menu->labAction()->isEnabled());
    // menuFor() hands the popup to its caller, who has to delete it; the menu test below holds it
    // in a unique_ptr for the same reason.
    delete popup;
    // A direct call goes past the disabled entry, so save() needs its own check for an image and
    // must return before it asks for a name.
    menu->save(Target::Result);
    EXPECT_TRUE(dialogs.offeredSaveNames.isEmpty());
}

TEST_F(WindowAdditions, CopyPutsTheShownImageOnTheClipboard) {
    showAll();
    for (const Target target : {Target::Source, Target::Result, Target::Frame}) {
        menu->copyAction(target)->trigger();
        // The clipboard may give the image back in another pixel format, and QImage's comparison
        // takes the format into account. Converting to BGR888 first leaves only the pixels to
        // differ.
        const QImage copied =
            QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_BGR888);
        EXPECT_EQ(copied, imageView(shown(target)));
    }
}

TEST_F(WindowAdditions, MenusListTheirEntriesWithTheirShortcuts) {
    showAll();
    struct Case {
        Target target;
        QStringList shortcuts;
    };
    // An empty string stands for an action without a shortcut, and a separator would count as one
    // too. Since whole lists are compared, the number and the order of the entries are fixed as
    // well as their keys.
    for (const Case& c : {Case{Target::Source, {"Ctrl+Shift+S", "Ctrl+Shift+C", "", "Ctrl+L"}},
                          Case{Target::Result, {"Ctrl+S", "Ctrl+C", "", "Ctrl+L"}},
                          // The camera panel's also switches following the head.
                          Case{Target::Frame, {"", "", "", "", "Ctrl+L"}}}) {
        std::unique_ptr<QMenu> popup(menu->menuFor(c.target));
        QStringList shortcuts;
        for (QAction* action : popup->actions())
            shortcuts << action->shortcut().toString();
        EXPECT_EQ(shortcuts, c.shortcuts);
        EXPECT_TRUE(popup->actions()[0]->isEnabled());
    }
}

TEST_F(WindowAdditions, RightClickOnEachControlOpensItsMenu) {
    showAll();
    for (QWidget* control :
         {static_cast<QWidget*>(form->Image1), static_cast<QWidget*>(form->Image2),
          static_cast<QWidget*>(form->Image3)}) {
        // The request is sent straight to the control, with the same point in its own and in
        // screen coordinates. The menu has to open without blocking, because the code that closes
        // it runs only after sendEvent() returns.
        QContextMenuEvent request(QContextMenuEvent::Mouse, QPoint(5, 5),
                                  control->mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(control, &request);
        QMenu* popup = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            for (QMenu* open : form->findChildren<QMenu*>())
                if (open->isVisible()) popup = open;
            return popup != nullptr;
        }));
        // The camera panel's has the switch to follow the head as well.
        EXPECT_EQ(popup->actions().size(), control == form->Image3 ? 5 : 4);
        popup->close();
        // Waits until the closed popup has been deleted, which may need the event loop to run.
        // Otherwise each right click would leave one more menu among the form's children.
        EXPECT_TRUE(QTest::qWaitFor([&] { return form->findChildren<QMenu*>().isEmpty(); }));
    }
}

TEST_F(WindowAdditions, ShortcutsActAndLeaveTheEditsTheirOwnKeys) {
    showAll();
    // The clipboard is shared by the whole program, so an image left from an earlier copy could
    // satisfy the check below. The focus then goes to a button, since a focused edit would claim
    // Ctrl+C for its text.
    QGuiApplication::clipboard()->clear();
    form->activateWindow();
    form->Button1->setFocus();
    QTest::keyClick(form.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_BGR888),
              imageView(shown(Target::Result)));

    // In Edit1, Ctrl+C copies the edit's text, as it always has.
    form->Edit1->setFocus();
    form->Edit1->selectAll();
    QTest::keyClick(form->Edit1, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("16"));
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("16"));

    // Edit1 still has the focus, but Ctrl+S is not a key a line edit uses, so the window's
    // shortcut acts. No answer is set for the save dialog, so the save ends as cancelled once the
    // name has been offered.
    QTest::keyClick(form.get(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(dialogs.offeredSaveNames, QStringList{QStringLiteral("result.png")});

    QTest::keyClick(form.get(), Qt::Key_L, Qt::ControlModifier);
    ASSERT_NE(menu->lab(), nullptr);
    EXPECT_TRUE(menu->lab()->isVisible());
    EXPECT_TRUE(menu->lab()->isWindow());
}

// ---- drops ----

class Drop : public WindowAdditions {
protected:
    // Drops these files on the window; true when the drop was taken.
    bool drop(const QStringList& paths) {
        // Both events only point to data, so it has to outlive them. Qt sends a drop only after
        // the drag was accepted on entering, and the helper keeps that order: a refused enter
        // returns false and no drop follows.
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls << QUrl::fromLocalFile(path);
        data.setUrls(urls);
        const QPoint at(200, 100);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(form.get(), &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(form.get(), &dropped);
        return dropped.isAccepted();
    }

    // What a drop may change, taken before it.
    struct State {
        TBitmap source;
        // Compared by address, not by content: replacing the shown picture with an equal copy
        // counts as a change. The pointer is not dereferenced, so it may outlive the picture.
        const TGraphic* shown;
        QString width, height;
        bool operator==(const State&) const = default;
    };
    State state() const {
        return {*form->sourceBitmap, form->Image1->picture().graphic(), form->Label8->text(),
                form->Label9->text()};
    }
};

TEST_F(Drop, PictureFilesBecomeTheSourceImage) {
    const TBitmap picture = randomPicture(700, 610, 11); // larger than the client area
    for (const char* name : {"dropped.png", "dropped.ppm", "dropped.jpg", "dropped.bmp"}) {
        SCOPED_TRACE(name);
        const QString path = inFolder(QString::fromLatin1(name));
        writeImage(picture, path);
        // A new window for each format, so that a picture left from the round before cannot pass
        // for this one. The new form is created before the old one is destroyed.
        form = createMainForm();
        form->show();
        ASSERT_TRUE(drop({path}));
        EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('\n').toStdString();
        const TBitmap expected = readSourceImage(path); // JPEG is lossy: what its reader gives
        EXPECT_EQ(*form->sourceBitmap, expected);
        ASSERT_NE(form->Image1->picture().bitmap(), nullptr);
        EXPECT_EQ(*form->Image1->picture().bitmap(), expected);
        EXPECT_EQ(form->Label8->text(), QStringLiteral("700"));
        EXPECT_EQ(form->Label9->text(), QStringLiteral("610"));
        EXPECT_TRUE(form->scrollBox()->horizontalScrollBar()->isVisible());
        EXPECT_TRUE(form->scrollBox()->verticalScrollBar()->isVisible());
    }
}

TEST_F(Drop, RefusedFilesShowTheOpenCommandsMessagesAndChangeNothing) {
    form->openPictureFile(kPhoto);
    QFile text(inFolder(QStringLiteral("notes.txt")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
    text.close();
    QFile broken(inFolder(QStringLiteral("broken.bmp")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("this is no bitmap at all");
    broken.close();

    // An empty message means that only the number of errors is checked, because the text then
    // comes from the reader. notes.txt fails by its extension, while broken.bmp has a good
    // extension and fails by its content.
    struct Case {
        QString path;
        QString message;
    };
    const QList<Case> cases = {
        {inFolder(QStringLiteral("notes.txt")),
         QStringLiteral("Unknown picture file extension (.txt)")},
        {inFolder(QStringLiteral("broken.bmp")), QStringLiteral("Bitmap image is not valid.")},
        {inFolder(QStringLiteral("missing.png")), QString()}, // the reader's cannot-open message
        {QStringLiteral(QUORVANE_TEST_DATA "/png/rgb_64x64_truncated_in_idat.png"), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const State before = state();
        dialogs.errors.clear();
        // The drop counts as taken even when the file turns out to be unusable: the number of
        // files decides whether it is taken, and the error box reports the rest.
        EXPECT_TRUE(drop({c.path}));
        ASSERT_EQ(dialogs.errors.size(), 1);
        if (!c.message.isEmpty()) {
            EXPECT_EQ(dialogs.errors[0], c.message);
        }
        EXPECT_TRUE(state() == before);
    }

    // An icon shows, as Button1Click shows it, and is refused as the source.
    const State before = state();
    dialogs.errors.clear();
    EXPECT_TRUE(drop({QStringLiteral(QUORVANE_TEST_DATA "/open/icon.ico")}));
    EXPECT_EQ(dialogs.errors,
              QStringList{QStringLiteral("Cannot assign a TPicture to a TBitmap.")});
    // state() cannot be compared whole here, since Image1 now shows the icon. The parts that must
    // stay, the source and the width label, are checked one by one.
    EXPECT_EQ(*form->sourceBitmap, before.source);
    EXPECT_EQ(form->Image1->picture().bitmap(), nullptr);
    EXPECT_EQ(form->Label8->text(), before.width);
}

TEST_F(Drop, SeveralFilesOrNoFileAreNotTaken) {
    form->openPictureFile(kPhoto);
    const State before = state();
    // The same readable photo given twice is still refused, so it is the count that decides and
    // not the files. Nothing is reported, as the refusal comes before a file is opened.
    EXPECT_FALSE(drop({kPhoto, kPhoto}));
    EXPECT_FALSE(drop({}));
    EXPECT_TRUE(dialogs.errors.isEmpty());
    EXPECT_TRUE(state() == before);
}

} // namespace
