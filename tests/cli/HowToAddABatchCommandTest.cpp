// The recipe CONTRIBUTING.md gives for a batch command, followed for real: one
// row in the batch's table and its step. The command line's batch runs it
// with every option the row takes, refuses those it does not, and names it in
// its help; the program's own table has no such command.

#include "imaging/TBitmap.h"
#include "jobs/BatchCommands.h"
#include "jobs/BatchSettings.h"
#include "jobs/PictureSteps.h"
#include "jobs/PictureWork.h"
#include "pictures/ImageFiles.h"
#include "support/cli/CliRun.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <vector>

namespace {

using clirun::run;

// The step: the picture's mean grey level, from its red, green and blue.
TBitmap brightness(const BatchStep& step, QJsonObject& line) {
    const TBitmap picture = readPixels(step.input.path);
    double sum = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const ColourWord c = picture.pixel(x, y);
            sum += (c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF);
        }
    line["width"] = picture.width();
    line["height"] = picture.height();
    line["brightness"] = sum / (3.0 * picture.width() * picture.height());
    return {};
}

// The row: reads pictures, writes nothing under --out, counts pictures.
std::vector<BatchCommand> tableWithBrightness() {
    std::vector<BatchCommand> table(batchCommands().begin(), batchCommands().end());
    table.push_back({"brightness", BatchCommand::Reads::Pictures, BatchCommand::Writes::Nothing,
                     jsonlines::Counted::Pictures, false, false, brightness});
    return table;
}

QJsonObject jsonOf(const std::string& line) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
}

TEST(HowToAddABatchCommand, OneRowAndItsStep) {
    const std::vector<BatchCommand> table = tableWithBrightness();
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("in"));
    TBitmap grey(8, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            grey.setPixel(x, y, 0x404040);
    writeImage(grey, dir.filePath("in/grey.bmp"));
    const QString in = dir.filePath("in");

    // The command line's batch runs the step on every core, one line a
    // picture, and a summary counting pictures.
    const auto outcome = run({"batch", "brightness", "-j", "2", in}, imaging::pixelRules(),
                             imaging::headScores(), table);
    ASSERT_EQ(outcome.code, 0) << outcome.err;
    const std::string first = outcome.out.substr(0, outcome.out.find('\n'));
    const QJsonObject line = jsonOf(first);
    EXPECT_EQ(line["brightness"].toDouble(), 64.0) << first;
    EXPECT_EQ(line["width"].toInt(), 8);
    const std::string last =
        outcome.out.substr(outcome.out.rfind('\n', outcome.out.size() - 2) + 1);
    const QJsonObject summary = jsonOf(last)["summary"].toObject();
    EXPECT_EQ(summary["command"].toString(), "brightness") << last;
    EXPECT_EQ(summary["pictures"].toInt(), 1) << last;
    EXPECT_FALSE(summary.contains("marked")) << last;

    // The settings the row does not take are refused in the table's words.
    const auto refused = run({"batch", "brightness", "--out", dir.filePath("out"), in},
                             imaging::pixelRules(), imaging::headScores(), table);
    EXPECT_EQ(refused.code, 2);
    EXPECT_NE(refused.err.find("brightness writes no pictures: --out does not apply"),
              std::string::npos)
        << refused.err;
    const auto noScore = run({"batch", "brightness", "--score", "edge", in}, imaging::pixelRules(),
                             imaging::headScores(), table);
    EXPECT_NE(noScore.err.find("--score needs head or track"), std::string::npos) << noScore.err;

    // The batch's help names it; the program's own table has no such command.
    const auto help = run({"help", "batch"}, imaging::pixelRules(), imaging::headScores(), table);
    EXPECT_NE(help.out.find("info, head, track, brightness or an image command"), std::string::npos)
        << help.out;
    EXPECT_EQ(run({"batch", "brightness", in}).code, 2);

    // The front ends' one way in (the Python module's batch fills the same
    // options): the same line from the row.
    BatchOptions options;
    options.command = "brightness";
    options.inputs = {in};
    const BatchSettings settings =
        batchSettingsOf(options, imaging::pixelRules(), imaging::headScores(), table);
    const PlannedInputs plan = planInputs(settings);
    ASSERT_EQ(plan.inputs.size(), 1u);
    EXPECT_EQ(resultLine(settings, plan.sources, plan.inputs[0], 0)["brightness"].toDouble(), 64.0);
}

} // namespace
