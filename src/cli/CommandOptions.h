#pragma once
// The command line's words read into the settings of the work below it
// (jobs/BatchSettings.h): each option a field, the numbers the command line
// alone takes (-j, --memory, --shard) read here, the rest checked by the work
// itself, which names a setting by its key and is worded here as the option.

#include "cli/Commands.h"
#include "jobs/BatchSettings.h"
#include "jobs/Groups.h"

#include <optional>
#include <string>
#include <string_view>

// A setting's key as the command line spells it: -j, --out.
std::string optionWord(std::string_view key);

// The options of `call` that its command takes, into the fields of the
// batch's options (the command and the inputs are the batch's own).
BatchOptions optionsOf(const CliCall& call);

// batch COMMAND INPUT… as its row declares it, checked and read: UsageError
// for words that are wrong, the preset's own error for a --params file it
// cannot use.
BatchSettings parseBatch(const CliCall& call);

// --group-by folder or --groups FILE, or none (see groupingOf).
std::optional<Grouping> groupingOf(const CliCall& call, bool hasTruth);

// fit's and curve's --truth-skin: black, or non-black (the default).
// UsageError for any other word.
imaging::TruthSkin truthSkinOf(const CliCall& call);
