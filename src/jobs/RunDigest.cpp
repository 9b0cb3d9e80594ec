#include "jobs/RunDigest.h"

#include "files/FileNames.h"
#include "presets/Preset.h"

#include <QCryptographicHash>

QString runId(const BatchSettings& settings, std::span<const imaging::PixelRule> rules,
              const std::vector<BatchInput>& inputs,
              std::span<const imaging::HeadScoreRow> scores) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const auto add = [&hash](const QByteArray& part) {
        hash.addData(QByteArray::number(part.size()) + ':');
        hash.addData(part);
    };
    add(settings.commandName.toUtf8());
    add(presets::presetJson(settings.preset, rules, scores));
    // What the command line adds to the preset (which holds the bounds, the
    // score and its numbers): the frames track follows and the rule whose
    // share it measures, and whether masks are read (they add the scores).
    // Each changes the lines, so shards that differ in one are not of one
    // run. Which pixels of a mask are skin is not: the same masks drawn the
    // other way round under --truth-skin black give the same lines.
    if (settings.track) {
        add(QByteArray::number(settings.track->every));
        const imaging::PixelRule* skin = settings.track->skin;
        add(skin ? QByteArray(skin->command.data(), qsizetype(skin->command.size()))
                 : QByteArray());
    }
    add(settings.truth.isEmpty() ? QByteArray() : QByteArray("truth"));
    // A head batch's lines list its heads, and judge them under --faces.
    if (settings.listHeads)
        add("heads " + QByteArray::number(settings.head->top) +
            (settings.facesPath.isEmpty() ? "" : " faces"));
    add(QByteArray::number(qulonglong(inputs.size())));
    for (const BatchInput& input : inputs)
        add(files::encodeName(input.relative));
    return QString::fromLatin1(hash.result().toHex().left(16));
}
