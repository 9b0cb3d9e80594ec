#pragma once
// TImage, an image control: it draws its picture at natural size from its
// top-left corner, clipped to the control; where the picture does not reach,
// the parent's background shows through. A metafile is replayed onto the
// control, whatever its natural size.

#include "pictures/TPicture.h"

#include <QWidget>

class TImage : public QWidget {
public:
    explicit TImage(QWidget* parent = nullptr);

    const TPicture& picture() const { return m_picture; }
    TPicture& picture() { return m_picture; }

    // Shows an image: the picture becomes an independent copy of the image and the
    // control repaints. Later writes to the image do not reach the control
    // until it is shown again.
    void showBitmap(const TBitmap& bitmap);

    // Replaces the picture (a file just loaded, a frame) and repaints.
    void setPicture(TPicture picture);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TPicture m_picture;
};
