// Any bytes as a groups table (--groups FILE.tsv): refused with a message
// naming the file, or read to rows of a name and a group, neither empty nor
// with spaces around it.
#include "base/Exceptions.h"
#include "jobs/Groups.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        for (const auto& [name, group] : parseGroupsTable(bytes, QStringLiteral("groups.tsv")))
            if (name.isEmpty() || group.isEmpty() || name != name.trimmed() ||
                group != group.trimmed() || name.contains('\t') || group.contains('\n'))
                std::abort();
    } catch (const EConvertError& e) {
        if (e.message().find("groups.tsv") == std::string::npos) std::abort();
    }
    return 0;
}
