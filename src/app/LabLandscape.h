#pragma once
// Why this ellipse: the lab's view of one head search. It shows the searched
// picture with the score landscape of one radius over it (a heat map of the
// score of every centre at that radius, from dark blue for 0 to yellow for
// the best there, nothing where the outline does not fit), the landscape's
// best centre marked with a cross, and the outlines of the K best answers
// (the best in red, the others in orange with their rank). A strip of fixed
// height under the picture holds the colours' legend with their range, so
// the legend never covers the map and the map never moves for it. Hovering a
// point explains the centre at that very pixel, at that radius: its score and
// each part of it, named in the program's language with its meaning. A score
// that answers in boxes (the network's) paints its own map instead, cell by
// cell, with its legend and its value under the pointer. The
// picture zooms and pans as every picture of the lab does (LabPictureView).

#include "imaging/HeadMarks.h"
#include "imaging/HeadScores.h"
#include "imaging/TBitmap.h"

#include "app/LabPictureView.h"

#include <QCoreApplication>
#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class LabLandscape : public LabPictureView {
    Q_DECLARE_TR_FUNCTIONS(LabLandscape)

public:
    explicit LabLandscape(QWidget* parent);
    ~LabLandscape() override;

    // Searches `picture` with the row, its numbers and the settings for the
    // `top` best heads scoring at least minScore, and takes the landscape of
    // the searched radius nearest `radius` (0: the best answer's radius).
    // Raises what the search raises (a radius range it cannot search); the
    // view is cleared first.
    void analyse(const TBitmap& picture, const imaging::HeadScoreRow& row,
                 const imaging::HeadSettings& settings, std::span<const double> numbers,
                 std::int32_t minScore, int top, std::int32_t radius);
    // Shows nothing.
    void clear();

    const imaging::HeadFinding& finding() const { return m_finding; }
    const imaging::HeadLandscape& landscape() const { return m_landscape; }
    // The prepared picture of the last search; nullptr when cleared.
    const imaging::HeadPicture* prepared() const { return m_prepared.get(); }

    // Why the centre the ring around picture pixel (x, y) has, at the
    // landscape's radius, scores what it scores; a point where that outline
    // does not fit says so. Empty without a landscape. On a reduced level the
    // centres searched lie `reduction` pixels apart: the score and parts of a
    // pixel between them are interpolated (bilinearly) from the four around
    // it, so every pixel reads its own value and a searched centre its own.
    QString explainAt(int x, int y) const;
    // The legend's words: the colours' range at the landscape's radius.
    QString legendText() const;
    // Faces marked by hand on the shown picture (a truth file's entry), or
    // none: with them the answers are judged by the hit rule (HeadMarks.h)
    // and drawn so: a ring that hits a face green, a false head red, and the
    // box of a face no ring took in blue.
    void setMarkedFaces(std::optional<std::vector<imaging::FaceBox>> faces);
    const std::optional<std::vector<imaging::FaceBox>>& markedFaces() const { return m_faces; }
    // The answers against the marked faces (nothing without them).
    std::optional<imaging::HeadMatch> markedMatch() const;
    // The colours of a hit, a false head and a missed face's box.
    static QColor hitColour() { return QColor(0, 200, 0); }
    static QColor falseHeadColour() { return QColor(Qt::red); }
    static QColor missedColour() { return QColor(0, 120, 255); }

    // Called with explainAt's text as the pointer moves over the view.
    std::function<void(const QString&)> hovered;

protected:
    QRect viewArea() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The legend's strip: under the picture, the view's full width.
    QRect legendArea() const;
    void drawLegend(QPainter& painter) const;
    // The heat map, its best centre and the answers' rings, in the picture's
    // pixels over the picture the view shows.
    void drawFinding(QPainter& painter) const;

    const imaging::HeadScoreRow* m_row = nullptr;
    std::unique_ptr<imaging::HeadPicture> m_prepared;
    imaging::HeadFinding m_finding;
    imaging::HeadLandscape m_landscape;
    QImage m_heat;                   // one pixel per landscape cell
    std::optional<QPoint> m_pointer; // the picture pixel last explained
    std::optional<std::vector<imaging::FaceBox>> m_faces;
};
