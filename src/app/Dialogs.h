#pragma once
// Every modal box and dialog the program shows, behind one small interface
// the application object holds: the open-picture dialog, the error box, the
// plain message box, the driver dialogs and the file dialogs of the lab and
// the context menu. QtDialogs shows them with Qt; a
// test puts its own Dialogs in place (TApplication::setDialogs) to answer
// them instead of a person.

#include <QString>

class QDialog;
class TOpenPictureDialog;

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // Shows the open-picture dialog, offering dialog.FileName; true when a file
    // was chosen, its path then in dialog.FileName.
    virtual bool openPicture(TOpenPictureDialog& dialog) = 0;

    // The standard error box: stop icon, one OK button.
    virtual void errorBox(const QString& caption, const QString& text) = 0;

    // A plain message box with an OK button.
    virtual void messageBox(const QString& caption, const QString& text) = 0;

    // Runs a driver dialog modally; its result (QDialog::Accepted or Rejected).
    virtual int driverDialog(QDialog& dialog) = 0;

    // A file to write (an image, a preset) or to read (a mask, a preset):
    // `suggested` is offered (a full name, or a folder), `filter` lists the
    // kinds as Qt's name filters ("PNG (*.png);;BMP (*.bmp)"). The chosen
    // path, or empty when cancelled.
    virtual QString saveFileName(const QString& caption, const QString& suggested,
                                 const QString& filter) = 0;
    virtual QString openFileName(const QString& caption, const QString& suggested,
                                 const QString& filter) = 0;
    // A folder to read; empty when cancelled. Qt's folder dialog unless a
    // test puts another in place.
    virtual QString openFolderName(const QString& caption, const QString& suggested);
};

// The dialogs as a person sees them.
class QtDialogs final : public Dialogs {
public:
    bool openPicture(TOpenPictureDialog& dialog) override;
    void errorBox(const QString& caption, const QString& text) override;
    void messageBox(const QString& caption, const QString& text) override;
    int driverDialog(QDialog& dialog) override;
    QString saveFileName(const QString& caption, const QString& suggested,
                         const QString& filter) override;
    QString openFileName(const QString& caption, const QString& suggested,
                         const QString& filter) override;
};
