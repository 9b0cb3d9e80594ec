#pragma once
// TOpenPictureDialog, the open dialog for picture files: the filter lists every
// picture kind ("All" first, and selected), names of files that do not exist
// may be typed, and the name last chosen is offered again.

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

class TOpenPictureDialog {
public:
    explicit TOpenPictureDialog(QWidget* parent) : m_parent(parent) {}

    // Shows the dialog; true when a file was chosen (its path is then in
    // FileName), false when it was cancelled.
    bool Execute();

    // The full path of the chosen file.
    QString FileName;

    // The filter list, in the order shown.
    static QStringList filters();

    // Tests answer the dialog instead of a person: when set, Execute() calls it
    // with this dialog (FileName holds the name offered) and returns its answer.
    static std::function<bool(TOpenPictureDialog&)> testAnswer;

private:
    QWidget* m_parent;
};
