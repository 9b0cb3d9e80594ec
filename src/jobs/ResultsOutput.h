#pragma once
// Where the JSON lines of a batch or a merge go: stdout, or a file named by
// --results, written whole (files::AtomicFile) under an advisory lock, so a
// second run writing the same file is refused instead of losing lines. Each
// line is written whole, with one call; the first failure ends the writing
// and is kept for the message.

#include "files/AtomicFile.h"

#include <QJsonObject>
#include <QString>

#include <memory>

class ResultsOutput {
public:
    // `path` empty: stdout. EFCreateError when the file cannot be made or is
    // being written by another run.
    explicit ResultsOutput(const QString& path);

    // False once a line could not be written (the disk is full, stdout was
    // closed); nothing is written after that.
    bool writeLine(const QJsonObject& line);

    // Puts the file in place. EFCreateError when any line failed ("Cannot
    // create file <path>: no space left on device", or the same about
    // stdout) or the file cannot be put in place; an earlier file stays as
    // it was.
    void finish();

private:
    QString m_path;
    std::unique_ptr<files::AtomicFile> m_file;
    int m_error = 0;
};
