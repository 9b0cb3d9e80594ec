#pragma once
// A file dropped on the main window. A picture file of the window's own
// formats opens exactly as Button1Click opens the file it is given (the same
// rules and messages, without the dialog); a PNG, JPEG or PPM file becomes
// the source image through the command line's reader, shown in Image1 with
// the scroll ranges and size labels a loaded bitmap sets (through the
// window's model, which tells the lab); a video plays in the camera panel
// (VideoPlayback). Any other name gets the open command's own refusal. A failed drop changes
// nothing.

#include <QObject>
#include <QString>

class TForm1;

class FileDrop : public QObject {
public:
    explicit FileDrop(TForm1& form);

    // Opens one dropped file; raises what loading it raises.
    void open(const QString& path);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TForm1& m_form;
};
