#pragma once
// TApplication, the application object: the one place where an error that
// escapes a handler or a timer tick is caught. It shows the error in the
// standard error box and lets the message loop go on.
//
// Handlers are called through runHandler(), which catches right at the
// handler's edge: an exception must not unwind through Qt's own event
// delivery, which is built without exception support and would skip its
// clean-up (leaking the event being delivered). notify() catches whatever
// else escapes an event, as a last resort.

#include "app/Dialogs.h"

#include <QApplication>
#include <QString>

#include <functional>
#include <type_traits>

class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);

    // The error box's caption: the program's name, taken from the executable.
    QString title() const { return applicationName(); }

    // Shows the error box for a message: stop icon, one OK button, the text
    // with a full stop appended by errorBoxText's rule.
    void showException(const QString& message);

    // Shows a plain message box with an OK button.
    void showMessage(const QString& text);

    // The dialogs every box and dialog of the program goes through: Qt's,
    // until setDialogs() puts others in place (nullptr puts Qt's back).
    Dialogs& dialogs() const { return *m_dialogs; }
    void setDialogs(Dialogs* dialogs) { m_dialogs = dialogs ? dialogs : &m_qtDialogs; }

    static TApplication* instance();

    // Runs one handler; an error that escapes it is shown in the error box.
    static void runHandler(const std::function<void()>& handler);

protected:
    bool notify(QObject* receiver, QEvent* event) override;

private:
    // Shows the exception being handled; call only inside a catch block.
    void showCurrentException();

    QtDialogs m_qtDialogs;
    Dialogs* m_dialogs = &m_qtDialogs;
};

// Connects a handler to a signal through runHandler(). The handler takes the
// signal's arguments, or none.
template <class Sender, class Signal, class Handler>
void connectHandler(Sender* sender, Signal signal, QObject* context, Handler handler) {
    QObject::connect(sender, signal, context, [handler = std::move(handler)](const auto&... args) {
        TApplication::runHandler([&] {
            if constexpr (std::is_invocable_v<const Handler&, decltype(args)...>)
                handler(args...);
            else
                handler();
        });
    });
}
