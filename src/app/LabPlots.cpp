/*
 * Plots the source image's pixels as one histogram per channel of a pixel rule and as a density
 * over the Cr–Cb plane, with the current bounds drawn on both. recount does the pass over the
 * pixels and ends in redrawBounds, which renews only the lines and the box and so suffices when
 * bounds alone change. redrawBounds works on the channels last counted, so it must be given the
 * same rule as that recount.
 */
#include "app/LabPlots.h"

#include "app/CrCbPlaneView.h"
#include "app/HistogramView.h"
#include "app/WindowModel.h"
#include "imaging/PlotCounts.h"
#include "imaging/SkinDetection.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

// Null when the table has no such rule; the callers then leave the plane's counts at 0 and its box
// as it was.
const imaging::PixelRule* crcbRule() {
    for (const imaging::PixelRule& rule : imaging::pixelRules())
        if (rule.command == "crcb") return &rule;
    return nullptr;
}

} // namespace

LabPlots::LabPlots(WindowModel& model, QWidget* parent) : QWidget(parent), m_model(model) {
    auto* plots = new QVBoxLayout(this);
    plots->setContentsMargins(0, 0, 0, 0);
    plots->addWidget(
        new QLabel(tr("Histograms of the source image (red lines: the current bounds)"), this));
    m_histograms = new HistogramView(this);
    plots->addWidget(m_histograms);
    m_planeTitle =
        new QLabel(tr("The Cr–Cb plane (darker: more pixels; red box: the CrCb range)"), this);
    m_planeTitle->setWordWrap(true);
    plots->addWidget(m_planeTitle);
    m_plane = new CrCbPlaneView(this);
    plots->addWidget(m_plane, 1);
}

void LabPlots::showPlane(bool shown) {
    m_planeTitle->setVisible(shown);
    m_plane->setVisible(shown);
}

void LabPlots::recount(const imaging::PixelRule* rule) {
    const TBitmap* source = m_model.cleanSource();
    std::vector<HistogramView::Channel> channels;
    std::vector<int> plane(std::size_t(CrCbPlaneView::kLevels) * CrCbPlaneView::kLevels, 0);
    if (source && rule) {
        for (const imaging::ChannelHistogram& counted : imaging::channelHistograms(
                 *source, *rule, m_model.boundsOf(rule->command), kHistogramBins, kPlotSamples)) {
            HistogramView::Channel channel;
            channel.name = QString::fromUtf8(counted.name.data(), qsizetype(counted.name.size()));
            channel.lowest = counted.lowest;
            channel.highest = counted.highest;
            channel.counts = counted.counts;
            channels.push_back(std::move(channel));
        }
        // The plane is counted with the CrCb rule whatever rule the histograms follow.
        if (const imaging::PixelRule* crcb = crcbRule(); crcb && !source->empty())
            plane = imaging::crcbDensity(*source, *crcb, CrCbPlaneView::kLevels, kPlotSamples);
    }
    m_histograms->setChannels(std::move(channels));
    m_plane->setDensity(plane);
    // Comes after setChannels, since the bounds are added to the channels read back from the
    // histogram view.
    redrawBounds(rule);
}

void LabPlots::redrawBounds(const imaging::PixelRule* rule) {
    if (rule) {
        std::vector<HistogramView::Channel> channels = m_histograms->channels();
        const std::vector<std::vector<int>> groups = imaging::channelGroups(*rule);
        const std::vector<double>& bounds = m_model.boundsOf(rule->command);
        for (std::size_t c = 0; c < channels.size() && c < groups.size(); ++c) {
            channels[c].bounds.clear();
            // A group lists the positions of one channel's bounds: a group of 0 and 1 gives that
            // channel bounds[0] and bounds[1] as its lines.
            for (int index : groups[c])
                channels[c].bounds.push_back(bounds[std::size_t(index)]);
        }
        m_histograms->setChannels(std::move(channels));
    }
    // Outside the test of the rule: the box is updated even when no rule is given.
    if (const imaging::PixelRule* crcb = crcbRule()) {
        const std::vector<double>& box = m_model.boundsOf(crcb->command);
        m_plane->setBox(box[imaging::crcb::kCrMin], box[imaging::crcb::kCrMax],
                        box[imaging::crcb::kCbMin], box[imaging::crcb::kCbMax]);
    }
}
