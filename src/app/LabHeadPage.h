#pragma once
// The lab's page for the head detection: the radius range (written into
// Edit1 and Edit2 through the window's model, where Button5Click reads it),
// the scale the window's detection searches at, the head score with its
// numbers (the window's: its button and the live following rank by it), its
// run button, the live following switch, recording what it finds, and its
// rates. Below them the page searches the source image itself, live on
// stills and camera frames: the K best heads it finds, or 未找到頭部, and the
// score landscape of one radius, explained under the pointer (LabLandscape).

#include "presets/FaceTruth.h"

#include <QCoreApplication>
#include <QWidget>

#include <vector>

namespace imaging {
struct HeadFinding;
}

class HeadFollower;
class LabHeadScore;
class LabLandscape;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class WindowModel;

class LabHeadPage : public QWidget {
    Q_DECLARE_TR_FUNCTIONS(LabHeadPage)

public:
    LabHeadPage(WindowModel& model, HeadFollower& follower, QWidget* parent);

    QSpinBox* minRadiusBox() const { return m_minRadius; }
    QSpinBox* maxRadiusBox() const { return m_maxRadius; }
    QComboBox* scaleBox() const { return m_scale; }
    QCheckBox* followBox() const { return m_follow; }
    QCheckBox* recordBox() const { return m_record; }
    QString ratesText() const;
    LabHeadScore* scoreChoice() const { return m_score; }
    // How many heads the page's search shows (1 …), and the radius of its
    // landscape in picture pixels (0: the best answer's).
    QSpinBox* topBox() const { return m_top; }
    QSpinBox* landscapeRadiusBox() const { return m_landscapeRadius; }
    LabLandscape* landscape() const { return m_landscape; }
    // What the last search found, or why it could not search.
    QString findingText() const;
    // The explanation of the point under the pointer.
    QString pointText() const;

    // Searches the source image with the model's head options and shows the
    // result; nothing while the page is hidden or a detection runs.
    void analyse();

    // Faces marked by hand (a truth file, presets/FaceTruth.h): the source
    // picture's entry, found by its file name, judges the rings the page
    // finds (LabLandscape::setMarkedFaces) and the count line says how many
    // hit, missed and false heads. Raises the reader's error; the marks held
    // before stay.
    void loadMarkedFaces(const QString& path);
    QPushButton* marksButton() const { return m_marksButton; }
    QString marksText() const;

    // Puts the model's range (the preset's) and scale into the controls.
    void showValues();
    // Starts from Edit1 and Edit2 when they hold a range the page can show.
    void syncRadiusFromEdits();

private:
    void radiusChanged();
    void showRadiusNote();
    int maxRadiusFor(int lowest) const;
    void setRange(int lowest, int highest);
    void recordChanged(bool on);
    void showRates();
    void showFinding(const imaging::HeadFinding& finding);
    void showMarks();

    WindowModel& m_model;
    HeadFollower& m_follower;
    QSpinBox* m_minRadius = nullptr;
    QSpinBox* m_maxRadius = nullptr;
    QLabel* m_radiusNote = nullptr;
    QComboBox* m_scale = nullptr;
    QCheckBox* m_follow = nullptr;
    QCheckBox* m_record = nullptr;
    QLabel* m_rates = nullptr;
    LabHeadScore* m_score = nullptr;
    QSpinBox* m_top = nullptr;
    QSpinBox* m_landscapeRadius = nullptr;
    LabLandscape* m_landscape = nullptr;
    QLabel* m_finding = nullptr;
    QLabel* m_point = nullptr;
    QPushButton* m_marksButton = nullptr;
    QLabel* m_marksLine = nullptr;
    std::vector<facetruth::MarkedPicture> m_marked;
    QString m_marksName; // the truth file's name; empty: none loaded
};
