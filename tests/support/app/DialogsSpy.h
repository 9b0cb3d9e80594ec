#pragma once
// Answers the program's boxes and dialogs instead of a person, and records
// what they would have shown. In place of the application's dialogs for its
// lifetime; Qt's come back when it goes.

#include "app/Dialogs.h"

#include <QStringList>

#include <functional>

class DialogsSpy final : public Dialogs {
public:
    DialogsSpy();
    ~DialogsSpy() override;
    DialogsSpy(const DialogsSpy&) = delete;
    DialogsSpy& operator=(const DialogsSpy&) = delete;

    // What the boxes showed, in order.
    QStringList errorCaptions;
    QStringList errors;
    QStringList messages;

    // The answer to the open-picture dialog; unset: cancelled.
    std::function<bool(TOpenPictureDialog& dialog)> answerOpenPicture;
    // The answer to a driver dialog, which the function may look into and
    // change; unset: closed (QDialog::Rejected).
    std::function<int(QDialog& dialog)> answerDriverDialog;
    // The answers to the file dialogs, given what is offered; unset:
    // cancelled. What each offered is recorded, in order.
    std::function<QString(const QString& suggested)> answerSaveFile;
    std::function<QString(const QString& suggested)> answerOpenFile;
    QStringList offeredSaveNames;
    QStringList offeredOpenNames;

    bool openPicture(TOpenPictureDialog& dialog) override;
    void errorBox(const QString& caption, const QString& text) override;
    void messageBox(const QString& caption, const QString& text) override;
    int driverDialog(QDialog& dialog) override;
    QString saveFileName(const QString& caption, const QString& suggested,
                         const QString& filter) override;
    QString openFileName(const QString& caption, const QString& suggested,
                         const QString& filter) override;
    // The folder chosen: answerOpenFolder's, or cancelled without it.
    std::function<QString(const QString& caption)> answerOpenFolder;
    QString openFolderName(const QString& caption, const QString&) override {
        return answerOpenFolder ? answerOpenFolder(caption) : QString();
    }
};
