/*
 * Checks that an exception escaping a handler attached with connectHandler becomes an error box
 * instead of ending the event loop, and how the message is punctuated. Each test provokes an error
 * through a click, a timer or a direct call, then reads what DialogsSpy recorded.
 */
#include "app/Application.h"
#include "base/Exceptions.h"
#include "support/app/DialogsSpy.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

class ErrorBox : public testing::Test {
protected:
    // Each error box as "caption | text".
    QStringList boxes() const {
        QStringList shown;
        for (qsizetype i = 0; i < dialogs.errors.size(); ++i)
            shown << dialogs.errorCaptions[i] + " | " + dialogs.errors[i];
        return shown;
    }

    DialogsSpy dialogs;
};

TEST_F(ErrorBox, ErrorEscapingAClickShowsOneBoxAndTheLoopGoesOn) {
    QPushButton button(QStringLiteral("open"));
    connectHandler(&button, &QPushButton::clicked, &button,
                   [] { throw EInvalidGraphic("Bitmap image is not valid"); });
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));

    QTest::mouseClick(&button, Qt::LeftButton);
    const QString caption = QCoreApplication::applicationName();
    // The thrown text has no full stop; the box adds one.
    EXPECT_EQ(boxes(), QStringList{caption + " | Bitmap image is not valid."});

    // The loop goes on: other events are delivered, and the button works again.
    bool later = false;
    QTimer::singleShot(0, [&] { later = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return later; }));
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(boxes().size(), 2);
}

TEST_F(ErrorBox, ErrorEscapingATimerTickShowsOneBox) {
    QTimer timer;
    timer.setSingleShot(true);
    connectHandler(&timer, &QTimer::timeout, &timer,
                   [] { throw EConvertError("Cannot assign a TPicture to a TBitmap"); });
    timer.start(0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !boxes().isEmpty(); }));
    // Waiting for the first box alone would miss a second one, so the loop runs 20 ms longer
    // before the count.
    QTest::qWait(20);
    EXPECT_EQ(boxes().size(), 1);
    EXPECT_TRUE(boxes().value(0).endsWith(" | Cannot assign a TPicture to a TBitmap."));
}

// A closing parenthesis at the end keeps the full stop from being added.
TEST_F(ErrorBox, MessageEndingInAParenthesisIsShownAsItIs) {
    TApplication::instance()->showException(
        QStringLiteral("Unknown picture file extension (.jpg)"));
    EXPECT_TRUE(boxes().value(0).endsWith(" | Unknown picture file extension (.jpg)"));
}

} // namespace
