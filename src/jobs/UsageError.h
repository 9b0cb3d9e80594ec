#pragma once
// A request whose words or values are wrong, as opposed to a failure of the
// work itself: quorvane-cli exits 2 for one, the Python module raises
// ValueError. The work below the front ends names a setting by its key in
// braces ("{out} needs a folder", "{truth-skin} needs {truth}"), and each
// front end words the keys as it spells its settings (worded()).

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The error's text with each {key} (lower-case letters and '-') replaced by
// spell(key); other text, braces included, as it is.
std::string worded(const UsageError& error,
                   const std::function<std::string(std::string_view key)>& spell);
