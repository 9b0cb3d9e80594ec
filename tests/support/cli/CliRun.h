#pragma once
// Runs quorvane-cli in the test's own process and keeps what it printed.

#include "cli/Commands.h"
#include "imaging/HeadScores.h"
#include "imaging/PixelRules.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <cstdio>
#include <span>
#include <string>

namespace clirun {

struct Outcome {
    int code;
    std::string out, err;
};

// The command line over the given rule, score and batch command tables (the
// program's own by default).
inline Outcome run(const QStringList& words,
                   std::span<const imaging::PixelRule> rules = imaging::pixelRules(),
                   std::span<const imaging::HeadScoreRow> scores = imaging::headScores(),
                   std::span<const BatchCommand> batches = batchCommands()) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int code = runCli(words, rules, scores, batches);
    std::fflush(stdout);
    std::fflush(stderr);
    Outcome outcome{code, testing::internal::GetCapturedStdout(),
                    testing::internal::GetCapturedStderr()};
    return outcome;
}

} // namespace clirun
