// One language: every text the program adds has its Traditional Chinese
// translation, and the lab speaks only the language it was opened in (the
// window's own captions aside, which never change).
#include "app/Language.h"
#include "app/ImageContextMenu.h"
#include "app/LabHeadPage.h"
#include "app/LabLandscape.h"
#include "app/LabWindow.h"
#include "app/TableTexts.h"
#include "app/Unit1.h"
#include "detectors/ProgramHeadScores.h"
#include "imaging/HeadScores.h"
#include "imaging/PixelRules.h"
#include "support/app/DialogsSpy.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <set>

namespace {

// Checks the program's two languages from both ends: the translation file against the texts found
// in the sources, and the texts that the lab's widgets really hold. readTs turns a translation
// file into records for the first check; labTexts walks the lab and collects strings for
// hasChinese and englishWords to judge. The language is state shared by the whole process, and
// Chinese is what a test finds unless it says otherwise. A test that wants English holds a
// LanguageScope, which puts Chinese back when it ends.
const QString kPhoto = QStringLiteral(QUORVANE_TEST_DATA "/photos/grace_hopper-320x240.bmp");
const QString kTranslations =
    QStringLiteral(QUORVANE_SOURCE_DIR "/data/translations/quorvane_zh_TW.ts");

// One message element with the context it stands in. type is the translation's attribute of that
// name, which Qt leaves out once a translation is finished and sets to words such as "unfinished"
// otherwise.
struct TsMessage {
    QString context, source, translation, type;
};

// A file that cannot be opened or parsed gives an empty list, not an error. A caller must
// therefore check that there are messages, or its loop over them would pass without testing
// anything.
std::vector<TsMessage> readTs(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QDomDocument document;
    if (!document.setContent(&file)) return {};
    std::vector<TsMessage> messages;
    const QDomNodeList contexts = document.elementsByTagName(QStringLiteral("context"));
    for (int c = 0; c < contexts.size(); ++c) {
        const QDomElement context = contexts.at(c).toElement();
        const QString name = context.firstChildElement(QStringLiteral("name")).text();
        for (QDomElement m = context.firstChildElement(QStringLiteral("message")); !m.isNull();
             m = m.nextSiblingElement(QStringLiteral("message"))) {
            // A message without a translation element gives a null element here, whose text and
            // attribute are both empty, so it is still recorded and shows up as an untranslated
            // text.
            const QDomElement translation = m.firstChildElement(QStringLiteral("translation"));
            messages.push_back({name, m.firstChildElement(QStringLiteral("source")).text(),
                                translation.text(), translation.attribute(QStringLiteral("type"))});
        }
    }
    return messages;
}

// Puts the language in for one test and the program's own back after it.
class LanguageScope {
public:
    // The destructor goes back to Chinese, not to the language that was in use before, so a scope
    // inside another one would leave Chinese behind for the rest of the outer one.
    explicit LanguageScope(Language language) { useLanguage(language); }
    ~LanguageScope() { useLanguage(Language::Chinese); }
};

// One matching character is enough. The second range holds the full-width forms, so a text whose
// only trace of Chinese is a full-width bracket such as "（" (U+FF08) counts too.
bool hasChinese(const QString& text) {
    static const QRegularExpression han(QStringLiteral("[\\x{3400}-\\x{9fff}\\x{ff01}-\\x{ff5e}]"));
    return han.match(text).hasMatch();
}

// Words of three letters or more that are not the names the lab keeps in any
// language: the rules' channels, the score table's names and its numbers'
// preset keys, abbreviations.
QStringList englishWords(const QString& text) {
    // Built on the first call and kept for later ones. The comparison is exact and heeds case, so
    // "HSV" in this list does not cover "hsv"; that spelling has to come from the rules' commands.
    static const std::set<QString> kept = [] {
        std::set<QString> names{QStringLiteral("HSV"), QStringLiteral("CrCb"),
                                QStringLiteral("CSV"), QStringLiteral("IoU"),
                                QStringLiteral("cos"), QStringLiteral("min"),
                                QStringLiteral("HSI")};
        // The command line a note names, as it is typed.
        for (const char* command : {"quorvane", "cli", "fit"})
            names.insert(QString::fromLatin1(command));
        for (const imaging::PixelRule& rule : imaging::pixelRules())
            names.insert(QString::fromUtf8(rule.command.data(), qsizetype(rule.command.size())));
        for (const imaging::HeadScoreRow& row : detectors::programHeadScores()) {
            names.insert(QString::fromUtf8(row.name.data(), qsizetype(row.name.size())));
            for (const imaging::ScoreNumber& number : row.numbers)
                names.insert(QString::fromUtf8(number.key.data(), qsizetype(number.key.size())));
        }
        return names;
    }();
    // Digits and signs end a word: "minHead 0.15" yields just "minHead", which passes if it is a
    // key in the score table, and the Cr and Cb of "Cr–Cb" are too short to count.
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{3,}"));
    QStringList words;
    for (auto it = word.globalMatch(text); it.hasNext();) {
        const QString w = it.next().captured();
        if (!kept.count(w)) words << w;
    }
    return words;
}

// Every text a user can read on the lab's widgets, on every page (a page not
// shown still holds its texts).
QStringList textsOf(const QWidget& root) {
    QStringList texts{root.windowTitle()};
    // findChildren goes down through all levels and does not ask whether a widget is visible,
    // which is how the texts of hidden pages get in.
    for (const QWidget* widget : root.findChildren<QWidget*>()) {
        texts << widget->toolTip();
        if (const auto* label = qobject_cast<const QLabel*>(widget)) texts << label->text();
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
            texts << button->text();
        if (const auto* group = qobject_cast<const QGroupBox*>(widget)) texts << group->title();
        // The text a spin box shows in place of its lowest value. It is seen only at that value,
        // so it is read from the property and not from what the box displays.
        if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(widget))
            texts << spin->specialValueText();
        // A closed box shows its current item only; the others are texts the user meets on opening
        // it.
        if (const auto* combo = qobject_cast<const QComboBox*>(widget))
            for (int i = 0; i < combo->count(); ++i)
                texts << combo->itemText(i);
    }
    texts.removeAll(QString());
    return texts;
}

// The lab opened on a picture, walked through every page (each rule, the head
// detection with every score), its readouts filled: every text it showed.
QStringList labTexts() {
    // Declared before the form and so destroyed after it: the spy is there for as long as the form
    // can raise a dialog.
    DialogsSpy dialogs;
    std::unique_ptr<TForm1> form = createMainForm();
    form->show();
    form->openPictureFile(kPhoto);
    form->imageContextMenu()->openLab();
    LabWindow* lab = form->imageContextMenu()->lab();
    QApplication::processEvents();
    QStringList texts;
    for (const ImageContextMenu::Target target :
         {ImageContextMenu::Target::Source, ImageContextMenu::Target::Result,
          ImageContextMenu::Target::Frame}) {
        // The menu is owned here and deleted at the end of each round; its action texts are copied
        // out first.
        const std::unique_ptr<QMenu> menu(form->imageContextMenu()->menuFor(target));
        for (const QAction* action : menu->actions())
            texts << action->text();
    }
    // Run after each change of page, score or scale. Pending events are handled first so that the
    // page has caught up, then explainAt fills the readout, and only then are the widgets' texts
    // gathered.
    const auto visit = [&] {
        QApplication::processEvents();
        lab->explainAt(150, 100, true);
        // The landscape's readout where the outline does not fit and at its
        // best centre (every part named), and its legend.
        const LabLandscape& landscape = *lab->headPage()->landscape();
        texts << textsOf(*lab) << lab->metricsText() << landscape.explainAt(1, 1)
              << landscape.legendText();
        // With nothing prepared, or a landscape of no width, there is no level and no best centre
        // to read, so both are checked before the level is looked up.
        if (landscape.prepared() && landscape.landscape().width > 0) {
            const imaging::HeadLandscape& land = landscape.landscape();
            const imaging::HeadLevel& level =
                landscape.prepared()->levels()[std::size_t(land.level)];
            // The best centre is counted in the pixels of its own level, while explainAt takes
            // picture coordinates, hence the conversion of x and y.
            texts << landscape.explainAt(level.toPicture(land.best.x) + 3,
                                         level.toPicture(land.best.y) + 3);
        }
    };
    for (const imaging::PixelRule& rule : imaging::pixelRules()) {
        lab->selectRule(rule.command);
        visit();
    }
    lab->selectRule(LabWindow::kHeadCommand);
    for (const imaging::HeadScoreRow& row : detectors::programHeadScores()) {
        // Set on the model and not through the score box, so the lab's page has to follow the
        // model for visit to read this score's texts.
        form->model().setHeadScore(std::string(row.name));
        visit();
        for (int scale = 0; scale < lab->scaleBox()->count(); ++scale) {
            lab->scaleBox()->setCurrentIndex(scale);
            visit();
        }
        // Back to the first scale, so that the next score's first visit does not start from the
        // last scale of this one.
        lab->scaleBox()->setCurrentIndex(0);
    }
    texts.removeAll(QString());
    // An EXPECT, because googletest's ASSERT macros return without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('\n').toStdString();
    return texts;
}

// Three sources are checked in turn: the entries of the translation file itself, the texts lupdate
// extracts from src/app, which must all be among those entries, and the words of the score and
// rule tables, which are looked up through their text functions.
TEST(Language, EveryTextTheProgramAddsHasItsTranslation) {
    const std::vector<TsMessage> messages = readTs(kTranslations);
    ASSERT_FALSE(messages.empty()) << kTranslations.toStdString();
    QSet<QString> known;
    for (const TsMessage& m : messages) {
        EXPECT_TRUE(m.type.isEmpty()) << m.type.toStdString() << ": " << m.source.toStdString();
        EXPECT_FALSE(m.translation.isEmpty()) << m.source.toStdString();
        // The same source text in two contexts is two entries, so the context is part of the key.
        // The line break keeps the halves apart: "A" with "BC" and "AB" with "C" would otherwise
        // both read "ABC".
        known.insert(m.context + QLatin1Char('\n') + m.source);
    }

    // What lupdate finds in the code today is all in the translations.
    const QTemporaryDir dir;
    // lupdate writes into the file it is given, so it gets one in a temporary folder and the
    // translations in the source tree stay as they are.
    const QString fresh = dir.filePath(QStringLiteral("fresh.ts"));
    QProcess lupdate;
    lupdate.start(QStringLiteral(QUORVANE_LUPDATE),
                  {QStringLiteral("-silent"), QStringLiteral("-locations"), QStringLiteral("none"),
                   QStringLiteral(QUORVANE_SOURCE_DIR "/src/app"), QStringLiteral("-ts"), fresh});
    // False if lupdate could not start or is still running after 60000 ms, one minute. The exit
    // code means something only once the process has ended.
    ASSERT_TRUE(lupdate.waitForFinished(60000));
    ASSERT_EQ(lupdate.exitCode(), 0) << lupdate.readAllStandardError().toStdString();
    const std::vector<TsMessage> found = readTs(fresh);
    // A floor against an empty success: if lupdate found next to nothing, the loop below would
    // pass without having compared much.
    ASSERT_GT(found.size(), 100u);
    for (const TsMessage& m : found)
        EXPECT_TRUE(known.contains(m.context + QLatin1Char('\n') + m.source))
            << m.context.toStdString() << ": " << m.source.toStdString();

    // The score table's words, which its layer keeps in English, without Qt.
    std::vector<std::string_view> words;
    for (const imaging::HeadScoreRow& row : detectors::programHeadScores()) {
        words.push_back(row.meaning);
        for (const imaging::ScoreNumber& number : row.numbers)
            words.push_back(number.caption);
        for (const imaging::ScorePartName& part : row.parts) {
            words.push_back(part.name);
            words.push_back(part.meaning);
        }
    }
    // No scope is set, so this relies on Chinese being in use. A word passes with at least one
    // Chinese character in its text; Latin names beside it do no harm.
    for (const std::string_view word : words)
        EXPECT_TRUE(hasChinese(headScoreText(word))) << word;
    for (const imaging::PixelRule& rule : imaging::pixelRules())
        for (const imaging::RuleBound& bound : rule.bounds)
            EXPECT_TRUE(hasChinese(pixelRuleText(bound.meaning))) << bound.meaning;
}

TEST(Language, TheLabInEnglishHasNoChineseLeft) {
    // Set before labTexts makes the form, so the lab is both built and read in English.
    const LanguageScope english(Language::English);
    for (const QString& text : labTexts())
        EXPECT_FALSE(hasChinese(text)) << text.toStdString();
}

TEST(Language, TheLabInChineseHasNoEnglishLeft) {
    // Runs in the program's own language without a scope, which holds after the English test only
    // because its LanguageScope has put Chinese back.
    for (const QString& text : labTexts())
        EXPECT_TRUE(englishWords(text).isEmpty())
            << text.toStdString() << " : " << englishWords(text).join(' ').toStdString();
}

// The two functions differ on what they do not know: languageOf falls back to Chinese, as for
// German and the C locale, while languageNamed gives an empty result for "fr", so a caller can
// tell a wrong name from a chosen language.
TEST(Language, TheLocaleAndTheSwitchChooseIt) {
    EXPECT_EQ(languageOf(QLocale(QLocale::English, QLocale::UnitedKingdom)), Language::English);
    EXPECT_EQ(languageOf(QLocale(QLocale::Chinese, QLocale::Taiwan)), Language::Chinese);
    EXPECT_EQ(languageOf(QLocale::c()), Language::Chinese);
    EXPECT_EQ(languageOf(QLocale(QLocale::German)), Language::Chinese);
    EXPECT_EQ(languageNamed(QStringLiteral("en")), Language::English);
    EXPECT_EQ(languageNamed(QStringLiteral("zh_TW")), Language::Chinese);
    EXPECT_FALSE(languageNamed(QStringLiteral("fr")));
    // Qt's own dialogs follow: their Cancel button in Chinese.
    EXPECT_NE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
    {
        const LanguageScope english(Language::English);
        // translate returns the source text when no installed translator has an entry for it, so
        // plain "Cancel" here shows that the Chinese one no longer answers.
        EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"),
                  QStringLiteral("Cancel"));
    }
}

} // namespace
