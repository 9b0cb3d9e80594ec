#pragma once
// Histograms of the source image in a rule's channels, one strip per channel,
// with the rule's current bounds drawn on them as red lines.

#include <QString>
#include <QWidget>

#include <vector>

class HistogramView : public QWidget {
public:
    struct Channel {
        QString name;               // "H", "Cr", "sum"
        double lowest = 0;          // the left end of the strip, in the channel's units
        double highest = 1;         // the right end
        std::vector<int> counts;    // pixels per bin, bins of equal width from lowest to highest
        std::vector<double> bounds; // where the rule's bounds lie, in the channel's units
    };

    explicit HistogramView(QWidget* parent = nullptr);

    void setChannels(std::vector<Channel> channels);
    const std::vector<Channel>& channels() const { return m_channels; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<Channel> m_channels;
};
