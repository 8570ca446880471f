/*
 * Turns one panel response into the values it carries: the code picks which fields are read, and
 * an unknown code leaves every field unset, so changesNothing() is true.
 */
#include "panel/interpretation.h"

#include "platform/text.h"

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace panel {
namespace {

bool IsOneOf(QStringView code, std::initializer_list<QStringView> codes) {
    for (QStringView known : codes)
        if (code == known)
            return true;
    return false;
}

// Characters from a 1-based position, as many as the response holds.
QStringView Field(QStringView response, qsizetype position, qsizetype length) {
    return response.mid(position - 1, length);
}

} // namespace

ResponseEffect Interpret(QStringView response) {
    // QStringView::first must not be asked for more than the view holds, hence the min; an empty
    // or one-character response then matches no code.
    const QStringView code = response.first(std::min<qsizetype>(2, response.size()));
    const bool identifies = IsOneOf(code, {u"*P", u"*O", u"*C", u"*L", u"*D"});
    const bool version = code == u"*V";
    const bool brightness = IsOneOf(code, {u"*B", u"*J"});
    const bool frequency = IsOneOf(code, {u"*F", u"*Q"});

    ResponseEffect effect;
    if (!(identifies || version || brightness || frequency))
        return effect;
    effect.id = Field(response, 3, 2).toString();
    if (version)
        effect.version = Field(response, 5, 3).toString();
    if (brightness)
        effect.brightness = platform::FormatNumber(platform::TextToNumber(Field(response, 5, 3)));
    if (frequency) {
        const double digit = platform::TextToNumber(Field(response, 5, 1));
        // Rows count from zero: "*F123" has "3" in position 5 and gives row 2, and a digit of 0
        // gives -1.
        effect.frequencyRow = static_cast<qint64>(std::trunc(digit - 1));
    }
    return effect;
}

} // namespace panel
