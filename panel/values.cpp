/*
 * Lists the frequency codes and looks up their texts, within the bounds that the header sets.
 */
#include "panel/values.h"

#include <iterator>

namespace panel {

QList<qint64> FrequencyCodes() {
    QList<qint64> codes;
    for (qint64 code = LowestFrequencyCode; code <= HighestFrequencyCode; ++code)
        codes.append(code);
    return codes;
}

QString FrequencyText(qint64 code) {
    // Ordered by code, as the lookup subtracts the lowest code: 1 reads entry 0, 7 reads entry 6.
    // The assertion below catches a wrong count but not a wrong order.
    static const QString texts[] = {QStringLiteral("62.5kHz"),  QStringLiteral("7.81 kHz"),
                                    QStringLiteral("1.95 kHz"), QStringLiteral("977 Hz"),
                                    QStringLiteral("488 Kz"),   QStringLiteral("244 Hz"),
                                    QStringLiteral("61.0 Hz")};
    static_assert(std::size(texts) == FrequencyCount);
    return IsFrequencyCode(code) ? texts[code - LowestFrequencyCode] : QString();
}

// No other text contains "Kz", so the replacement leaves them as they are.
QString FrequencyName(qint64 code) {
    // The list's fifth text has always read "488 Kz"; the drivers name the unit it means.
    return FrequencyText(code).replace(QStringLiteral("Kz"), QStringLiteral("Hz"));
}

} // namespace panel
