#pragma once
// merge's reading and checking of shard results, on their own: the command
// (cli/Batch.h) reads the files, the fuzz target feeds any bytes.

#include <QByteArray>
#include <QJsonObject>

#include <string>
#include <utility>
#include <vector>

// Why results cannot be merged: the message names the file and line.
struct MergeError {
    std::string message;
};

struct MergedTable {
    std::vector<QJsonObject> lines; // in input order, without the shards' bookkeeping
    QJsonObject summary;
    bool anyFailed = false;
};

// The table of the results' texts, each named for the messages: raises
// MergeError unless they are the shards of one run, each once, every index
// within the run and in its shard, every figure one a batch writes.
MergedTable mergeResults(const std::vector<std::pair<std::string, QByteArray>>& texts);
