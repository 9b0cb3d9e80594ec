#pragma once
// The state behind the main window, without widgets: the two working images,
// the head detection's options (the radius range as typed into Edit1 and
// Edit2, the reduction, the head score), the lab's rule bounds, the live
// following's switch and marks, and the numbers the result labels show.
//
// TForm1 owns one model and shows it: its controls mirror what the model
// holds, and the label captions are written in one place, from the model's
// signals. The lab, the head follower, the drop handler, the context menu and
// the capture side read and change the window through this interface and are
// told of changes by its signals; none of them reaches into another class's
// widgets. Everything runs on the window's thread, and every signal is
// delivered at once (a direct connection).
//
// The images are changed in place (a frame every 33 ms is too large to copy
// through a setter); whoever writes into one says so with sourceReplaced(),
// frameTaken() or the show requests, so the others know.

#include "detectors/ProgramHeadScores.h"
#include "imaging/HeadScores.h"
#include "imaging/TBitmap.h"
#include "presets/Preset.h"

#include <QObject>
#include <QPoint>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The window's three image controls by what they show: Image1 the loaded
// picture (the source image after a head detection), Image2 the result,
// Image3 (beneath the capture window) the last camera frame.
enum class ImageView { Source, Result, Frame };

class WindowModel : public QObject {
    Q_OBJECT

public:
    WindowModel();
    ~WindowModel() override;

    // The two working images: the current input and the last result. The
    // window creates both, empty, once its controls are built; Exit releases
    // them, after which they are null and nothing may touch them.
    std::unique_ptr<TBitmap> sourceBitmap;
    std::unique_ptr<TBitmap> workBitmap;

    // The radius range of the last head detection, as Button5Click read it
    // from Edit1 and Edit2; 0 until the first one.
    std::int32_t minRadius = 0;
    std::int32_t maxRadius = 0;

    // The source image holds a new picture (opened or dropped): what is
    // counted or previewed from it follows.
    // `path`: the file it was read from (empty when it came from no file),
    // by which the lab finds the picture's marked faces.
    void announceSourceReplaced(const QString& path = QString()) {
        m_clean.reset();
        m_sourcePath = path;
        emit sourceReplaced();
    }
    // A camera tick ended well: the source image holds its frame.
    void announceFrameTaken() {
        m_clean.reset();
        m_sourcePath.clear();
        emit frameTaken();
    }
    // The file the source image was last read from; empty for a frame.
    const QString& sourcePath() const { return m_sourcePath; }

    // The picture as it was opened or delivered, for the lab: the head
    // detection's button draws its ring into the source image (as the
    // window's command does), and whatever studies the picture must not see
    // that ring. The window calls keepCleanSource() before it draws into the
    // source; the copy is held until the next picture or frame replaces the
    // source. Null once Exit released the images.
    const TBitmap* cleanSource() const;
    void keepCleanSource();

    // Asks the window to show a picture in place of the source image in
    // Image1 (a followed frame with its outlines) or of the work image in
    // Image2 (the lab's agreement colours, a preview).
    void showAsSource(const TBitmap& image) { emit sourceShown(image); }
    void showAsResult(const TBitmap& image) { emit resultShown(image); }

    // The radius range exactly as typed into Edit1 and Edit2: the edits
    // show it, and what is typed there comes back here.
    const QString& minRadiusText() const { return m_minRadiusText; }
    const QString& maxRadiusText() const { return m_maxRadiusText; }
    void setRadiusTexts(const QString& minText, const QString& maxText);
    void setRadiusRange(int lowest, int highest);
    // The texts as numbers, by StrToInt: EConvertError for
    // text that is not an integer.
    std::int32_t typedMinRadius() const;
    std::int32_t typedMaxRadius() const;

    // How much the head detection reduces the picture before it searches
    // (imaging/HeadTracker.h): 1 unless the lab sets 2, 4 or kAutoReduction.
    // The button and the live following both use it.
    int headReduction() const { return m_preset.headReduction; }
    void setHeadReduction(int reduction);
    // The name of the head score the detection ranks by (a row of
    // detectors::programHeadScores()), kept in the preset. Choosing another score
    // starts it at its row's numbers; an unknown name raises the table's
    // EHeadScoreError and nothing changes.
    const std::string& headScore() const { return m_preset.headScore; }
    void setHeadScore(std::string name);
    const imaging::HeadScoreRow& headScoreRow() const;
    // The head scores the window and the lab offer: the program's table, or
    // one holding it and more (as a test adds a score), given before the lab
    // is first shown. The table must outlive the model.
    std::span<const imaging::HeadScoreRow> headScores() const { return m_headScores; }
    void setHeadScores(std::span<const imaging::HeadScoreRow> scores) { m_headScores = scores; }
    // The chosen score's numbers, one per ScoreNumber of its row: the
    // preset's, or the row's defaults while the preset holds none.
    std::vector<double> headNumbers() const;
    // Number `index` of the chosen score: EHeadScoreError naming it when the
    // row refuses the value, and nothing changes.
    void setHeadNumber(std::size_t index, double value);
    // What a scored detection searches with besides the score's numbers:
    // the radius range given, the window's reduction, the edge map's default
    // bounds (the window's edge button's) and the lab's bounds of the skin
    // rule the face score asks about each ellipse's inside.
    imaging::HeadSettings headSettings(std::int32_t minRadius, std::int32_t maxRadius) const;
    // The search the window runs with these: the score, its numbers, the settings, one head.
    imaging::HeadRequest headRequest(std::int32_t minRadius, std::int32_t maxRadius) const;
    // The least score of a head for the chosen score, as the search takes it.
    std::int32_t headMinScore() const;

    // The last scored detection's finding, for the lab to show (the button's
    // with a score other than the command's own).
    void showHeadFinding(const imaging::HeadFinding& finding) { emit headFindingShown(finding); }

    // The lab's bounds of every rule (the window's buttons keep the
    // defaults), kept in a preset with the reduction, the head score and its
    // numbers, and the last radius range the texts held that a preset can
    // keep (a preset saved while the edits hold something else keeps that);
    // applying a preset sets them all. A preset whose head score or numbers
    // the table refuses raises EHeadScoreError before anything changes.
    const std::vector<double>& boundsOf(std::string_view command) const;
    void setBound(std::string_view command, std::size_t index, double value);
    // All of a rule's values at once: its bounds and, for a rule that
    // carries a learned model, the model packed after them (a fit's result).
    void setValues(std::string_view command, std::vector<double> values);
    const presets::Preset& preset() const { return m_preset; }
    void applyPreset(const presets::Preset& preset);

    // Following the head on every camera frame.
    bool following() const { return m_following; }
    void setFollowing(bool on);
    // The outlines of the followed head over the live picture, in the
    // frame's pixels; empty: the bare pictures.
    const std::vector<QPoint>& headMarks() const { return m_headMarks; }
    void setHeadMarks(std::vector<QPoint> points);

    // True while a head detection runs (it lets messages run meanwhile).
    bool detectionRunning() const { return m_detectionRunning; }
    void setDetectionRunning(bool running) { m_detectionRunning = running; }

    // What the result labels show: the head's position and radius
    // (Label1 … Label3), its score (Label7), the loaded picture's size
    // (Label8, Label9).
    void showHeadPosition(std::int32_t x, std::int32_t y, std::int32_t radius);
    void showHeadScore(std::int32_t score);
    void showPictureSize(int width, int height);

    // The lab's detection button: the command as Button5 runs it.
    void requestHeadDetection() { emit headDetectionRequested(); }

    // The pointer over Image1 (inSource) or Image2, in the image's pixels.
    void pointAt(int x, int y, bool inSource) { emit pointerMoved(x, y, inSource); }

signals:
    void sourceReplaced();
    void frameTaken();
    void sourceShown(const TBitmap& image);
    void resultShown(const TBitmap& image);
    void radiusTextsChanged();
    void headOptionsChanged();
    void boundsChanged(const QString& command);
    void followingChanged(bool on);
    void headMarksChanged();
    void headPositionChanged(std::int32_t x, std::int32_t y, std::int32_t radius);
    void headScoreChanged(std::int32_t score);
    void pictureSizeChanged(int width, int height);
    void headDetectionRequested();
    void headFindingShown(const imaging::HeadFinding& finding);
    void pointerMoved(int x, int y, bool inSource);

private:
    QString m_sourcePath;
    QString m_minRadiusText;
    QString m_maxRadiusText;
    std::span<const imaging::HeadScoreRow> m_headScores = detectors::programHeadScores();
    presets::Preset m_preset;
    bool m_following = false;
    std::vector<QPoint> m_headMarks;
    bool m_detectionRunning = false;
    std::optional<TBitmap> m_clean;
};
