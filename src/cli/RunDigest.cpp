/*
 * Derives a short identifier from a run's command, preset with rules, and input names in order, so
 * changing one of these changes the hashed bytes.
 */
#include "cli/RunDigest.h"

#include "files/FileNames.h"
#include "presets/Preset.h"

#include <QCryptographicHash>

QString runId(const BatchSettings& settings, std::span<const imaging::PixelRule> rules,
              const std::vector<BatchInput>& inputs) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const auto add = [&hash](const QByteArray& part) {
        // The length prefix keeps parts apart: "ab", "c" hashes as 2:ab1:c, "a", "bc" as 1:a2:bc.
        hash.addData(QByteArray::number(part.size()) + ':');
        hash.addData(part);
    };
    add(settings.commandName.toUtf8());
    add(presets::presetJson(settings.preset, rules));
    add(QByteArray::number(qulonglong(inputs.size())));
    for (const BatchInput& input : inputs)
        add(files::encodeName(input.relative));
    return QString::fromLatin1(hash.result().toHex().left(16));
}
