#include "app/Dialogs.h"

#include "app/OpenPictureDialog.h"

#include <QDialog>
#include <QMessageBox>

bool QtDialogs::openPicture(TOpenPictureDialog& dialog) {
    return dialog.showFileDialog();
}

void QtDialogs::errorBox(const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok);
    box.exec();
}

void QtDialogs::messageBox(const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok);
    box.exec();
}

int QtDialogs::driverDialog(QDialog& dialog) {
    return dialog.exec();
}
