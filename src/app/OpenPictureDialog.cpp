#include "app/OpenPictureDialog.h"

#include "app/Application.h"
#include "pictures/PictureFile.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>

QStringList TOpenPictureDialog::filters() {
    // "All" first, then one entry per format of the format table, each with
    // its description and pattern.
    QStringList patterns, entries;
    for (const PictureFormat& format : pictureFormats()) {
        const QString pattern = QStringLiteral("*.") + QLatin1String(format.extension);
        patterns << pattern;
        entries << QStringLiteral("%1 (%2)").arg(QLatin1String(format.filterName), pattern);
    }
    entries.prepend(QStringLiteral("All (%1)").arg(patterns.join(QLatin1Char(';'))));
    return entries;
}

bool TOpenPictureDialog::Execute() {
    return TApplication::instance()->dialogs().openPicture(*this);
}

bool TOpenPictureDialog::showFileDialog() {
    // Qt's own dialog, the same on every desktop; AnyFile lets a name be typed
    // whether or not such a file exists.
    QFileDialog dialog(m_parent);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilters(filters());

    // Qt reads the patterns of a filter as separated by blanks, so it would take
    // "*.bmp;*.ico;…" for one pattern: hand its file list the patterns one by one.
    auto* model = dialog.findChild<QFileSystemModel*>();
    const auto usePatterns = [model](const QString& filter) {
        if (!model) return;
        const qsizetype open = filter.lastIndexOf(QLatin1Char('('));
        const QString patterns = filter.mid(open + 1).chopped(1);
        model->setNameFilters(patterns.split(QLatin1Char(';'), Qt::SkipEmptyParts));
    };
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, usePatterns);
    dialog.selectNameFilter(filters().constFirst());
    usePatterns(filters().constFirst());
    if (!FileName.isEmpty()) {
        const QFileInfo last(FileName);
        dialog.setDirectory(last.absolutePath());
        dialog.selectFile(last.fileName());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    FileName = QFileInfo(dialog.selectedFiles().constFirst()).absoluteFilePath();
    return true;
}
