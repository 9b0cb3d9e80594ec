#include "app/LabExplain.h"

#include "app/RuleCaptions.h"
#include "app/TableTexts.h"
#include "imaging/Filters.h"
#include "imaging/RuleExplain.h"

#include <QCoreApplication>
#include <QStringList>

QString pixelVerdictText(const imaging::PixelRule& rule, imaging::RuleBounds bounds,
                         const TBitmap& source, int x, int y, bool inSource) {
    if (x < 0 || y < 0 || x >= source.width() || y >= source.height())
        return QCoreApplication::translate("LabExplain",
                                           "(the pointer is not over the source image)");
    const ColourWord colour = source.pixel(x, y);
    // The colour as a user reads colours, red first; the working image's
    // colour word (0x00BBGGRR, blue first) beside it for whoever compares
    // with the pixel read.
    const unsigned red = colour & 0xFF, green = (colour >> 8) & 0xFF, blue = (colour >> 16) & 0xFF;
    const QString rgb =
        QString::number((red << 16) | (green << 8) | blue, 16).rightJustified(6, QLatin1Char('0'));
    QString text =
        QCoreApplication::translate("LabExplain", "(%1, %2)  colour #%3 (colour word 0x%4)")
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
        values << QStringLiteral("%1 %2").arg(pixelRuleText(channel.name),
                                              QString::number(channel.value, 'f', 3));
    text += QStringLiteral("\n") + values.join(QString::fromUtf8("　"));

    QString verdict;
    if (!why.computed) {
        verdict = QCoreApplication::translate("LabExplain", "white border: not computed");
    } else if (why.accepted) {
        verdict = rule.paint == imaging::Paint::Keep
                      ? QCoreApplication::translate("LabExplain", "accepted: keeps its colour")
                      : QCoreApplication::translate("LabExplain", "accepted: painted black");
    } else {
        // The bound is named as its slider is captioned.
        verdict = QCoreApplication::translate("LabExplain", "not accepted (%1): decided by %2")
                      .arg(rule.paint == imaging::Paint::Keep
                               ? QCoreApplication::translate("LabExplain", "painted white")
                               : QCoreApplication::translate("LabExplain", "white"),
                           ruleCaptions::boundCaption(why.decidingBound));
    }
    return text + QStringLiteral("\n") + verdict;
}
