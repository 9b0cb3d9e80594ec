/*
 * Rebuilds an error's text from left to right, passing each braced key to the caller's spell
 * function and copying everything else unchanged.
 */
#include "jobs/UsageError.h"

namespace {

bool isKey(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text)
        if (!((c >= 'a' && c <= 'z') || c == '-')) return false;
    return true;
}

} // namespace

std::string worded(const UsageError& error,
                   const std::function<std::string(std::string_view key)>& spell) {
    const std::string_view text = error.what();
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t open = text.find('{', at);
        const std::size_t close = open == text.npos ? text.npos : text.find('}', open);
        // Without a closing brace no further key is possible; the append after the loop copies the
        // rest.
        if (close == text.npos) break;
        const std::string_view key = text.substr(open + 1, close - open - 1);
        out.append(text.substr(at, open - at));
        if (isKey(key))
            out.append(spell(key));
        else
            out.append(text.substr(open, close - open + 1));
        // For "{out} needs a folder", open is 0 and close is 4, so the scan resumes at 5.
        at = close + 1;
    }
    out.append(text.substr(at));
    return out;
}
