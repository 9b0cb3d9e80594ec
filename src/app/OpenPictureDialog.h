#pragma once
// TOpenPictureDialog, the open dialog for picture files: the filter lists every
// picture kind ("All" first, and selected), names of files that do not exist
// may be typed, and the name last chosen is offered again.

#include <QString>
#include <QStringList>

class QWidget;

class TOpenPictureDialog {
public:
    explicit TOpenPictureDialog(QWidget* parent) : m_parent(parent) {}

    // Shows the dialog through the application's dialogs; true when a file was
    // chosen (its path is then in FileName), false when it was cancelled.
    bool Execute();

    // Qt's file dialog, as a person sees it (QtDialogs shows this one).
    bool showFileDialog();

    // The full path of the chosen file.
    QString FileName;

    // The filter list, in the order shown.
    static QStringList filters();

private:
    QWidget* m_parent;
};
