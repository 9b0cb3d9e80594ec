/*
 * Writes each JSON line to a locked file or straight to the stdout descriptor; the first failure
 * stays in m_error and blocks later lines, and finish() then commits the file or, for stdout,
 * throws.
 */
#include "jobs/ResultsOutput.h"

#include "base/Exceptions.h"
#include "jobs/JsonLines.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

ResultsOutput::ResultsOutput(const QString& path) : m_path(path) {
    if (path.isEmpty()) return;
    m_file = std::make_unique<files::AtomicFile>(path);
    m_file->lockTarget();
}

bool ResultsOutput::writeLine(const QJsonObject& line) {
    if (m_error != 0) return false;
    const QByteArray text = jsonlines::line(line);
    if (m_file) {
        if (m_file->write(text)) return true;
        // Marks the failure so later lines are refused; for a file, finish() goes by commit()
        // instead.
        m_error = EIO;
        return false;
    }
    // Straight to the descriptor, whole: nothing of ours waits in stdio's buffer.
    std::fflush(stdout);
    if (files::writeAll(STDOUT_FILENO, text.constData(), std::size_t(text.size()))) return true;
    // EIO stands in when errno is 0, since a zero m_error would read as success.
    m_error = errno ? errno : EIO;
    return false;
}

void ResultsOutput::finish() {
    if (m_file) {
        m_file->commit();
        return;
    }
    if (m_error == 0) return;
    std::string cause = m_error == ENOSPC ? "no space left on device" : std::strerror(m_error);
    if (!cause.empty()) cause[0] = char(std::tolower(static_cast<unsigned char>(cause[0])));
    throw EFCreateError("Cannot write the results to standard output: " + cause);
}
