/*
 * Errors from events and from handlers meet in one function, which rethrows the current exception
 * to sort it by type and turn it into text. That text goes to whichever dialogs object is set at
 * that moment.
 */
#include "app/Application.h"

#include "base/Convert.h"
#include "base/Exceptions.h"

#include <new>

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

TApplication* TApplication::instance() {
    // The cast is unchecked, so the process's application object must be a TApplication; before
    // one exists this gives null.
    return static_cast<TApplication*>(QCoreApplication::instance());
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        showCurrentException();
        return true;
    }
}

void TApplication::runHandler(const std::function<void()>& handler) {
    try {
        handler();
    } catch (...) {
        instance()->showCurrentException();
    }
}

void TApplication::showCurrentException() {
    QString message;
    try {
        // Needs an exception in flight: with none, a bare throw ends the process. The bad_alloc
        // clause must stay ahead of std::exception, its base, which would otherwise take it.
        throw;
    } catch (const Exception& e) {
        message = QString::fromStdString(e.message());
    } catch (const std::bad_alloc&) {
        message = QString::fromLatin1(messages::kOutOfMemory.data(),
                                      qsizetype(messages::kOutOfMemory.size()));
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
    } catch (...) {
        message = QStringLiteral("Unknown error");
    }
    showException(message);
}

void TApplication::showException(const QString& message) {
    dialogs().errorBox(title(), QString::fromStdString(errorBoxText(message.toStdString())));
}

void TApplication::showMessage(const QString& text) {
    dialogs().messageBox(title(), text);
}
