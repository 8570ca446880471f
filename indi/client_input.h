// What clients send is outside input, checked before anything acts on it or libindi echoes it:
// sizes that no property here holds, and numbers that a property's range refuses.
#pragma once

#include <climits>
#include <libindi/indipropertynumber.h>
#include <optional>
#include <string>

namespace indi_kelvane {

// The longest text a property here holds: a device path (DEVICE_PORT), longer than any device
// name (ACTIVE_DEVICES).
inline constexpr size_t LongestText = PATH_MAX - 1;

// Why a client's vector for one of the device's properties is refused before anything reads
// it: an element name longer than libindi's names, or a text longer than LongestText. libindi
// writes taken texts, and the names in its own refusals, back to every client, and 1.9.9
// crashes the driver on 64 KiB.
std::optional<std::string> OversizedInput(const char* property, char* names[], int n,
                                          char* texts[] = nullptr);

// How a number property's values are judged, and named in a refusal.
struct NumberRule {
    // "Intensity", "Settle": the value's name in a message.
    const char* what;
    // What the property takes: "the panel takes whole levels from 0 to 255".
    std::string takes;
    bool whole = false;
    // Whether the message names the element ("Preset 3.5 for Red refused").
    bool namesElement = false;
};

// Why values are refused: not a finite number, outside the element's range, or not whole where
// the rule says so; the message names each value as it was sent. Values for names that no
// element has are left to the property's update(), which refuses them as libindi does.
std::optional<std::string> RefusedNumbers(const INDI::PropertyNumber& property,
                                          const double values[], char* names[], int n,
                                          const NumberRule& rule);

} // namespace indi_kelvane
