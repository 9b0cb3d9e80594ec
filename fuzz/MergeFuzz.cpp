// Any bytes as the result files of a batch's shards (split at form feeds into
// up to four files) through merge's reading and checks: they may be refused
// with a message, but must never crash, hang, overflow or allocate without
// bound, and a table merge accepts must add up.
#include "cli/Merge.h"
#include "jobs/JsonLines.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    std::vector<std::pair<std::string, QByteArray>> texts;
    for (const QByteArray& part : bytes.split('\f')) {
        if (texts.size() == 4) break;
        texts.emplace_back("shard" + std::to_string(texts.size() + 1), part);
    }
    try {
        const MergedTable table = mergeResults(texts);
        // What was accepted is a whole run: one line per input, in order.
        if (std::int64_t(table.lines.size()) != table.summary["inputs"].toInteger()) std::abort();
        for (std::size_t i = 0; i < table.lines.size(); ++i)
            if (table.lines[i][jsonlines::kIndex].toInteger() != std::int64_t(i)) std::abort();
    } catch (const MergeError&) {
    }
    return 0;
}
