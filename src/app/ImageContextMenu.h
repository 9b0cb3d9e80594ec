#pragma once
// The context menu on Image1, Image2 and the camera panel Panel1: save the
// image a control shows (PNG, BMP or JPEG by the chosen name's extension,
// through the command line's writers), copy it to the system clipboard, and
// open the lab. Its shortcuts work anywhere in the window and are shown in
// the menu; none of them is a key a control of the window uses (a focused
// edit keeps its own Ctrl+C).

#include "app/WindowModel.h"

#include <QCoreApplication>
#include <QKeySequence>
#include <QObject>
#include <QString>

class LabWindow;
class QAction;
class QMenu;
class QWidget;
class TBitmap;
class TForm1;

class ImageContextMenu : public QObject {
    Q_DECLARE_TR_FUNCTIONS(ImageContextMenu)

public:
    // Which image a menu acts on: what Image1 shows (the loaded picture, the
    // source image after a head detection), what Image2 shows (the result),
    // or the last camera frame, held by Image3 beneath the capture window.
    using Target = ImageView;

    explicit ImageContextMenu(TForm1& form);

    // The menu of a control (a new one, owned by the caller).
    QMenu* menuFor(Target target);

    QAction* saveAction(Target target) const;
    QAction* copyAction(Target target) const;
    QAction* labAction() const { return m_lab; }

    // The lab window, made the first time it is asked for and kept.
    LabWindow* lab();
    void openLab();

    // Asks for a name and writes the image there; the folder chosen is
    // offered again the next time, for as long as the program runs.
    void save(Target target);
    // Puts a copy of the image on the system clipboard.
    void copy(Target target);

private:
    const TBitmap* shown(Target target) const;
    QAction* makeAction(const QString& text, const QKeySequence& keys,
                        void (ImageContextMenu::*run)(Target), Target target);

    TForm1& m_form;
    QAction* m_save[3] = {};
    QAction* m_copy[3] = {};
    QAction* m_lab = nullptr;
    LabWindow* m_labWindow = nullptr;
    QString m_lastFolder;
};
