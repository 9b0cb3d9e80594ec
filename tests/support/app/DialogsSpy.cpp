/*
 * Stands in for the application's dialogs: what a box or file dialog would show goes into lists,
 * and the answer comes from a function the test may set. An unset function means the dialog was
 * cancelled.
 */
#include "support/app/DialogsSpy.h"

#include "app/Application.h"

#include <QDialog>

DialogsSpy::DialogsSpy() {
    TApplication::instance()->setDialogs(this);
}

DialogsSpy::~DialogsSpy() {
    TApplication::instance()->setDialogs(nullptr);
}

bool DialogsSpy::openPicture(TOpenPictureDialog& dialog) {
    return answerOpenPicture && answerOpenPicture(dialog);
}

void DialogsSpy::errorBox(const QString& caption, const QString& text) {
    errorCaptions << caption;
    errors << text;
}

void DialogsSpy::messageBox(const QString&, const QString& text) {
    messages << text;
}

int DialogsSpy::driverDialog(QDialog& dialog) {
    return answerDriverDialog ? answerDriverDialog(dialog) : int(QDialog::Rejected);
}

QString DialogsSpy::saveFileName(const QString&, const QString& suggested, const QString&) {
    // Recorded before the answer is asked for, so the function already finds its own offer last in
    // the list.
    offeredSaveNames << suggested;
    return answerSaveFile ? answerSaveFile(suggested) : QString();
}

QString DialogsSpy::openFileName(const QString&, const QString& suggested, const QString&) {
    offeredOpenNames << suggested;
    return answerOpenFile ? answerOpenFile(suggested) : QString();
}
