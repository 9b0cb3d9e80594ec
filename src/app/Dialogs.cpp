/*
 * Shows boxes and dialogs modally, so a call comes back with its answer only once the person has
 * closed what it opened. Choosing a file to open and one to save share runFileDialog and differ
 * only in the accept mode they pass. The folder chooser is defined on the base class, so an
 * implementation that does not override it still shows Qt's.
 */
#include "app/Dialogs.h"

#include "app/OpenPictureDialog.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>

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

namespace {

// Qt's own file dialog, the same on every desktop, over the active window. A
// name typed without an extension takes the one of the chosen filter.
QString runFileDialog(QFileDialog::AcceptMode mode, const QString& caption,
                      const QString& suggested, const QString& filter) {
    QFileDialog dialog(QApplication::activeWindow(), caption);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile
                                                       : QFileDialog::ExistingFile);
    dialog.setNameFilters(filter.split(QStringLiteral(";;")));
    // Takes the first pattern of the filter: in "PNG (*.png)" the star is at 5 and the bracket at
    // 10, so mid(7, 3) gives png. A filter without "*." leaves the suffix as it was.
    const auto useSuffix = [&dialog](const QString& chosen) {
        const qsizetype star = chosen.indexOf(QStringLiteral("*."));
        const qsizetype end = chosen.indexOf(QRegularExpression(QStringLiteral("[ )]")), star);
        if (star >= 0) dialog.setDefaultSuffix(chosen.mid(star + 2, end - star - 2));
    };
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, useSuffix);
    // filterSelected reports only later choices, so the filter shown at the start is applied by
    // hand.
    useSuffix(dialog.selectedNameFilter());
    const QFileInfo offered(suggested);
    // A folder is only entered; a name such as head.csv is also selected, in the working directory
    // when it has no path. An empty suggestion sets neither.
    if (offered.isDir()) {
        dialog.setDirectory(offered.absoluteFilePath());
    } else if (!suggested.isEmpty()) {
        dialog.setDirectory(offered.absolutePath());
        dialog.selectFile(offered.fileName());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().constFirst();
}

} // namespace

QString QtDialogs::saveFileName(const QString& caption, const QString& suggested,
                                const QString& filter) {
    return runFileDialog(QFileDialog::AcceptSave, caption, suggested, filter);
}

QString QtDialogs::openFileName(const QString& caption, const QString& suggested,
                                const QString& filter) {
    return runFileDialog(QFileDialog::AcceptOpen, caption, suggested, filter);
}

QString Dialogs::openFolderName(const QString& caption, const QString& suggested) {
    return QFileDialog::getExistingDirectory(QApplication::activeWindow(), caption, suggested);
}
