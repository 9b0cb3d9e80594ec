#pragma once
// The Cr–Cb plane: how many source pixels fall on each (Cb, Cr) point, darker
// where there are more, with the CrCb rule's box drawn in it. Cb runs left to
// right, Cr bottom to top, both from 0 to 255.

#include <QImage>
#include <QWidget>

#include <array>
#include <vector>

class CrCbPlaneView : public QWidget {
public:
    static constexpr int kLevels = 256;

    explicit CrCbPlaneView(QWidget* parent = nullptr);

    // Pixels per point, kLevels × kLevels, index cr * kLevels + cb.
    void setDensity(const std::vector<int>& counts);
    // The box: smallest and largest Cr, smallest and largest Cb.
    void setBox(double crMin, double crMax, double cbMin, double cbMax);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_density;
    std::array<double, 4> m_box{};
    bool m_hasBox = false;
};
