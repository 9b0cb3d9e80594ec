// The window tests share one application object, as the program does, and
// run without a display, on one screen of 1280 × 800 (the smallest the
// windows are made to fit, the main window and the lab side by side). What
// the windows remember (QSettings) goes to a
// folder of the run's own, never to the user's settings. They run in the
// program's language, Traditional Chinese.
#include "app/Application.h"
#include "app/Language.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

int main(int argc, char** argv) {
    const QTemporaryDir settingsDir;
    const QString screens = settingsDir.filePath(QStringLiteral("screens.json"));
    {
        QFile file(screens);
        if (!file.open(QIODevice::WriteOnly)) return 1;
        file.write(R"({"screens": [{"name": "screen", "x": 0, "y": 0, "width": 1280,
                        "height": 800, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    }
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens).toLocal8Bit());
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        for (const QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope})
            QSettings::setPath(format, scope, settingsDir.path());
    TApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("quorvane-tests"));
    QCoreApplication::setApplicationName(QStringLiteral("app_tests"));
    // The window's tests run in the window program's own language, whatever
    // the machine's locale; the command line's speak English, as it does.
#ifndef QUORVANE_TESTS_IN_ENGLISH
    useLanguage(Language::Chinese);
#endif
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
