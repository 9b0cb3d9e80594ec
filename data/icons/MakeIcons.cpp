// make-icons XPM DIR NAME SIZE…: the program's icon, the picture the window
// shows (src/app/quorvane-icon.xpm), as DIR/SIZExSIZE/apps/NAME.png for each
// size, for the icon theme. Run at build time, so the installed icons are
// always the window's.
#include <QDir>
#include <QImage>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fputs("usage: make-icons XPM DIR NAME SIZE...\n", stderr);
        return 2;
    }
    const QImage icon(QString::fromLocal8Bit(argv[1]));
    if (icon.isNull()) {
        std::fprintf(stderr, "make-icons: cannot read %s\n", argv[1]);
        return 1;
    }
    for (int i = 4; i < argc; ++i) {
        const int size = QString::fromLatin1(argv[i]).toInt();
        if (size < 1) {
            std::fprintf(stderr, "make-icons: %s is not a size\n", argv[i]);
            return 2;
        }
        // Whole multiples keep the picture's pixels sharp; other sizes are
        // smoothed rather than left with uneven pixels.
        const Qt::TransformationMode mode =
            size % icon.width() == 0 ? Qt::FastTransformation : Qt::SmoothTransformation;
        const QImage scaled = icon.convertToFormat(QImage::Format_ARGB32)
                                  .scaled(size, size, Qt::IgnoreAspectRatio, mode);
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(argv[2]).arg(size);
        const QString path = folder + '/' + argv[3] + ".png";
        if (!QDir().mkpath(folder) || !scaled.save(path, "PNG")) {
            std::fprintf(stderr, "make-icons: cannot write %s\n", path.toLocal8Bit().constData());
            return 1;
        }
    }
    return 0;
}
