#include "app/LabExplain.h"

#include "app/RuleCaptions.h"
#include "imaging/Filters.h"
#include "imaging/RuleExplain.h"

#include <QStringList>

QString pixelVerdictText(const imaging::PixelRule& rule, imaging::RuleBounds bounds,
                         const TBitmap& source, int x, int y, bool inSource) {
    if (x < 0 || y < 0 || x >= source.width() || y >= source.height())
        return QString::fromUtf8("（指標不在來源影像上）");
    const ColourWord colour = source.pixel(x, y);
    // The colour as a user reads colours, red first; the working image's
    // colour word (0x00BBGGRR, blue first) beside it for whoever compares
    // with the pixel read.
    const unsigned red = colour & 0xFF, green = (colour >> 8) & 0xFF, blue = (colour >> 16) & 0xFF;
    const QString rgb =
        QString::number((red << 16) | (green << 8) | blue, 16).rightJustified(6, QLatin1Char('0'));
    QString text =
        QString::fromUtf8("(%1, %2)　顏色 #%3（色彩字 0x%4）")
            .arg(x)
            .arg(y)
            .arg(rgb.toUpper())
            .arg(QString::number(colour, 16).rightJustified(8, QLatin1Char('0')).toUpper());

    // The edge map writes its verdict at
    // (x, y) from the source pixel three to the right and down: over the
    // source, explain the verdict that looks here.
    const int shift =
        rule.explainAt == imaging::explainEdgeAt && inSource ? imaging::edges::kShift : 0;
    const imaging::Explanation why =
        imaging::explainPixel(rule, source, x - shift, y - shift, bounds);
    QStringList values;
    for (const imaging::ChannelValue& channel : why.channels)
        values << QStringLiteral("%1 %2").arg(
            QString::fromUtf8(channel.name.data(), qsizetype(channel.name.size())),
            QString::number(channel.value, 'f', 3));
    text += QStringLiteral("\n") + values.join(QString::fromUtf8("　"));

    QString verdict;
    if (!why.computed) {
        verdict = QString::fromUtf8("白色邊框：不計算");
    } else if (why.accepted) {
        verdict = rule.paint == imaging::Paint::Keep ? QString::fromUtf8("接受：保留原色")
                                                     : QString::fromUtf8("接受：塗黑");
    } else {
        // The bound is named as its slider is captioned.
        verdict = QString::fromUtf8("不接受（%1）：由 %2 決定")
                      .arg(rule.paint == imaging::Paint::Keep ? QString::fromUtf8("塗白")
                                                              : QString::fromUtf8("白"),
                           ruleCaptions::boundCaption(why.decidingBound));
    }
    return text + QStringLiteral("\n") + verdict;
}
