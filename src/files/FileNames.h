#pragma once
// File names as the file system holds them: bytes. Almost every name is
// UTF-8, but any byte but '/' and NUL may appear, and a name that is not
// UTF-8 is still a file someone wants read. A QString carries such a name
// with each byte that is not part of valid UTF-8 as the lone surrogate
// U+DC00 + byte (bytes 0x80 to 0xFF), the convention Python's os.fsdecode
// uses: the name opens, prints (JSON writes it as "\udcXX") and comes back to
// the same bytes. Valid UTF-8 never decodes to a lone surrogate, so the two
// cannot be confused.

#include <QByteArray>
#include <QString>

#include <string>

namespace files {

// The name's bytes, as open() and the messages take them.
QByteArray encodeName(const QString& name);

// The name of the bytes, stray bytes kept as lone surrogates.
QString decodeName(QByteArrayView bytes);

// The name's bytes as a message carries them.
std::string messageName(const QString& name);

} // namespace files
