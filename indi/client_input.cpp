/*
 * Judges the vectors clients send and words the refusal, without changing a property or a value.
 * The driver's handlers run OversizedInput first, so the names that reach RefusedNumbers are
 * already bounded in length. Both checks return at the first offending element, so a message
 * covers just that one, and an empty optional lets the vector go on.
 */
#include "indi/client_input.h"

#include "platform/text.h"

#include <cmath>
#include <cstring>

namespace indi_kelvane {
namespace {

// strnlen: a name is judged without reading past what could be one.
bool LongerThan(const char* text, size_t longest) {
    return ::strnlen(text, longest + 1) > longest;
}

} // namespace

std::optional<std::string> OversizedInput(const char* property, char* names[], int n,
                                          char* texts[]) {
    // libindi's dispatch has refused a property that the device does not have.
    constexpr size_t LongestName = MAXINDINAME - 1;
    for (int i = 0; i < n; ++i) {
        // The message leaves the name itself out, so an oversized one is not echoed to clients.
        if (LongerThan(names[i], LongestName))
            return std::string(property) + ": an element name longer than " +
                   std::to_string(LongestName) + " characters names nothing here: refused.";
        // Switch and number vectors come without texts, hence the null test.
        if (texts && LongerThan(texts[i], LongestText))
            return std::string(property) + ": a text of " + std::to_string(std::strlen(texts[i])) +
                   " characters refused; no value here is longer than " +
                   std::to_string(LongestText) + ".";
    }
    return std::nullopt;
}

std::optional<std::string> RefusedNumbers(const INDI::PropertyNumber& property,
                                          const double values[], char* names[], int n,
                                          const NumberRule& rule) {
    for (int i = 0; i < n; ++i) {
        const INDI::WidgetNumber* element = property.findWidgetByName(names[i]);
        if (!element)
            continue;
        const double value = values[i];
        // Both bounds are inclusive. Under a whole rule from 0 to 255, 255 passes, 3.5 fails
        // because it truncates to 3, and NaN fails as not finite.
        if (std::isfinite(value) && value >= element->getMin() && value <= element->getMax() &&
            (!rule.whole || value == std::trunc(value)))
            continue;
        std::string message =
            std::string(rule.what) + ' ' + platform::FormatNumber(value).toStdString();
        if (rule.namesElement)
            message += std::string(" for ") + element->getLabel();
        return message + " refused: " + rule.takes + '.';
    }
    return std::nullopt;
}

} // namespace indi_kelvane
