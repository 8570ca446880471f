/*
 * Converts numbers to text and back and escapes outside text, using conversions that don't depend
 * on the user's locale. No function keeps state, and odd input gives a result rather than an
 * error.
 */
#include "platform/text.h"

#include <QLocale>
#include <cmath>

namespace platform {

QString FormatNumber(qint64 value, QStringView pattern) {
    const auto minimumDigits = pattern.count(u'0');
    // Negating as unsigned keeps the most negative qint64 from overflowing. The sign goes on after
    // the padding, so -7 with "000" gives -007.
    QString digits =
        QString::number(value < 0 ? -static_cast<quint64>(value) : static_cast<quint64>(value));
    if (digits.size() < minimumDigits)
        digits.prepend(QString(minimumDigits - digits.size(), u'0'));
    if (value < 0)
        digits.prepend(u'-');
    return digits;
}

QString FormatNumber(double value) {
    // Whole doubles below this bound fit a qint64 exactly; infinities and NaN take the general
    // form below.
    if (std::isfinite(value) && value == std::trunc(value) && std::abs(value) < 9.0e15)
        return QString::number(static_cast<qint64>(value));
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

double TextToNumber(QStringView text) {
    qsizetype end = 0;
    const auto isDigitAt = [&](qsizetype i) {
        return i < text.size() && text[i].isDigit() && text[i].unicode() < 128;
    };
    if (end < text.size() && (text[end] == u'+' || text[end] == u'-'))
        ++end;
    const qsizetype integerStart = end;
    while (isDigitAt(end))
        ++end;
    bool hasDigits = end > integerStart;
    // A point counts only with a digit after it: "5.x" gives 5, while ".5" gives 0.5.
    if (end < text.size() && text[end] == u'.') {
        const qsizetype fractionStart = end + 1;
        qsizetype fractionEnd = fractionStart;
        while (isDigitAt(fractionEnd))
            ++fractionEnd;
        if (fractionEnd > fractionStart) {
            hasDigits = true;
            end = fractionEnd;
        }
    }
    if (!hasDigits)
        return 0.0;
    // The exponent is never scanned, so "1e3" reads as 1.
    return text.first(end).toDouble();
}

QString Escaped(QStringView text) {
    QString shown;
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        // Doubling the backslash keeps a literal \n in the input apart from a real line feed.
        if (code == u'\\')
            shown += QStringLiteral("\\\\");
        else if (code == u'\r')
            shown += QStringLiteral("\\r");
        else if (code == u'\n')
            shown += QStringLiteral("\\n");
        else if (code == u'\t')
            shown += QStringLiteral("\\t");
        else if (code >= 0x20 && code < 0x7f)
            shown += c;
        else
            shown += QStringLiteral("\\x%1").arg(int(code), 2, 16, QChar(u'0'));
    }
    return shown;
}

QString EndOfLine() {
#ifdef Q_OS_WIN
    return QStringLiteral("\r\n");
#else
    return QStringLiteral("\n");
#endif
}

} // namespace platform
