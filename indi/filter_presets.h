// Brightness levels per filter of a snooped filter wheel: the property that holds them, what the
// wheel reports, and which level a move of the wheel calls for.
#pragma once

#include <libindi/indipropertynumber.h>
#include <libindi/lilxml.h>
#include <optional>
#include <string>
#include <vector>

namespace indi_kelvane {

// What one snooped property of the wheel told: its filter names in slot order (FILTER_NAME), or
// the slot it stands at, 1 for the first (FILTER_SLOT, once the wheel has arrived: Ok or Idle).
struct WheelReport {
    std::optional<std::vector<std::string>> names;
    std::optional<int> slot;
};

// The wheel's report in a definition or an update from the named device; empty for anything else.
WheelReport ReadWheelReport(XMLEle* root, const char* wheel);

class FilterPresets {
public:
    static constexpr const char* PropertyName = "FLAT_LIGHT_FILTER_INTENSITY";

    // Names the property for the device; levels go from 0 to `highest` (0 applies none).
    void Fill(const char* device, double highest);

    // The wheel's filter names; true when they differ from the filters held, which are then
    // replaced by them, each keeping the level a filter of its name had.
    bool TakeNames(const std::vector<std::string>& names);
    // The wheel's slot: the level to apply when the wheel has moved to a slot whose level is set.
    // The first slot reported after ForgetSlot, and the slot it already stood at, call for none:
    // the wheel reports its slot again whenever a client reads it.
    std::optional<int> TakeSlot(int slot);
    void ForgetSlot() { m_slot.reset(); }
    // The level of the filter in place, when the wheel's slot is known and its level is set.
    std::optional<int> LevelInPlace() const;
    // Whether the element is the level of the filter in place.
    bool IsInPlace(const char* element) const;

    bool IsEmpty() const { return m_levels.isEmpty(); }
    INDI::PropertyNumber& Property() { return m_levels; }

private:
    INDI::PropertyNumber m_levels{0};
    double m_highest = 0;
    std::optional<int> m_slot;
};

} // namespace indi_kelvane
