#include "app/Application.h"

#include "base/Convert.h"
#include "base/Exceptions.h"

#include <QMessageBox>

#include <new>

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

TApplication* TApplication::instance()
{
    return static_cast<TApplication*>(QCoreApplication::instance());
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    // Every handler and every timer tick runs inside some event's delivery, so
    // this is where all of their errors arrive. The message is taken out of the
    // exception first: the box runs a modal loop of its own, which is better
    // not run inside a catch block.
    QString message;
    try {
        return QApplication::notify(receiver, event);
    } catch (const Exception& e) {
        message = QString::fromStdString(e.message());
    } catch (const std::bad_alloc&) {
        message = QStringLiteral("Out of memory");
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
    }
    showException(message);
    return true;
}

void TApplication::showException(const QString& message)
{
    const QString text = QString::fromStdString(errorBoxText(message.toStdString()));
    if (errorBoxHook) {
        errorBoxHook(title(), text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, title(), text, QMessageBox::Ok);
    box.exec();
}

void TApplication::showMessage(const QString& text)
{
    if (messageBoxHook) {
        messageBoxHook(text);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, title(), text, QMessageBox::Ok);
    box.exec();
}
