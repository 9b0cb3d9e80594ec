#pragma once
// The lab's plots of the source image: histograms in a rule's channels with
// its bounds drawn on them, and the Cr–Cb plane with the CrCb rule's box,
// counted from at most kPlotSamples pixels spread evenly over the source.

#include <QCoreApplication>
#include <QWidget>

class CrCbPlaneView;
class HistogramView;
class WindowModel;

namespace imaging {
struct PixelRule;
}

class LabPlots : public QWidget {
    Q_DECLARE_TR_FUNCTIONS(LabPlots)

public:
    // Bins of each histogram.
    static constexpr int kHistogramBins = 64;
    // Pixels looked at for the plots, at most.
    static constexpr int kPlotSamples = 40000;

    LabPlots(WindowModel& model, QWidget* parent);

    // Counts the model's source image in the rule's channels (none without a
    // rule) and on the Cr–Cb plane, then draws the bounds.
    void recount(const imaging::PixelRule* rule);
    // Draws the model's bounds of the rule and the CrCb box; the counts stay.
    void redrawBounds(const imaging::PixelRule* rule);

    // Whether the Cr–Cb plane is shown (it belongs to the CrCb rule).
    void showPlane(bool shown);

    HistogramView* histograms() const { return m_histograms; }
    CrCbPlaneView* crcbPlane() const { return m_plane; }

private:
    WindowModel& m_model;
    HistogramView* m_histograms = nullptr;
    CrCbPlaneView* m_plane = nullptr;
    class QLabel* m_planeTitle = nullptr;
};
