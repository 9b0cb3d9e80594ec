// make-mime-entries IN OUT: the desktop entry or the AppStream metadata with
// the MIME types of the pictures the window opens, from the format table (the
// formats of pictureFormats()), so what the desktop offers to open with the
// program is what its loader opens. Copies IN to OUT with "@MIME_TYPES@"
// replaced by the desktop entry's list (each type and alias, ";" after each)
// and a line holding "@MEDIA_TYPES@" replaced by one <mediatype> element per
// type, at that line's indent. Run at build time.
#include "pictures/PictureFile.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdio>

namespace {

QString desktopList() {
    QString list;
    for (const QString& type : mimeTypesFor(FormatUse::Opened, true))
        list += type + ';';
    return list;
}

QString mediaTypeLines(const QString& indent) {
    QStringList lines;
    for (const QString& type : mimeTypesFor(FormatUse::Opened, false))
        lines << indent + "<mediatype>" + type + "</mediatype>";
    return lines.join('\n');
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: make-mime-entries IN OUT\n", stderr);
        return 2;
    }
    QFile in(QString::fromLocal8Bit(argv[1]));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "make-mime-entries: cannot read %s\n", argv[1]);
        return 1;
    }
    QStringList lines = QString::fromUtf8(in.readAll()).split('\n');
    for (QString& line : lines) {
        const qsizetype media = line.indexOf(QStringLiteral("@MEDIA_TYPES@"));
        if (media >= 0)
            line = mediaTypeLines(line.left(media));
        else
            line.replace(QStringLiteral("@MIME_TYPES@"), desktopList());
    }
    QFile out(QString::fromLocal8Bit(argv[2]));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        out.write(lines.join('\n').toUtf8()) < 0 || !out.flush()) {
        std::fprintf(stderr, "make-mime-entries: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
