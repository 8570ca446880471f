/*
 * Reads filter names and a slot number out of a wheel's XML messages, and keeps one number element
 * per filter, in slot order, with that filter's level as its value. ReadWheelReport holds no
 * state; its results feed TakeNames and TakeSlot. Names and slot arrive in separate messages and
 * are stored independently, so lookups check the slot against the current list. Fill must run
 * before TakeNames, which gives each element the upper limit stored there.
 */
#include "indi/filter_presets.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

namespace indi_kelvane {
namespace {

bool Is(const char* text, const char* wanted) {
    return std::strcmp(text, wanted) == 0;
}

// Only the first three letters count: defTextVector and setNumberVector pass, delProperty does
// not.
bool IsDefinitionOrUpdate(const char* tag) {
    return std::strncmp(tag, "def", 3) == 0 || std::strncmp(tag, "set", 3) == 0;
}

std::vector<std::string> NamesIn(XMLEle* root) {
    std::vector<std::string> names;
    // The 1 restarts the iterator that lilxml keeps inside root; the 0 continues it.
    for (XMLEle* element = nextXMLEle(root, 1); element; element = nextXMLEle(root, 0))
        names.emplace_back(pcdataXMLEle(element));
    return names;
}

// The slot in FILTER_SLOT_VALUE, when it is a whole number.
std::optional<int> SlotIn(XMLEle* root) {
    for (XMLEle* element = nextXMLEle(root, 1); element; element = nextXMLEle(root, 0)) {
        if (!Is(findXMLAttValu(element, "name"), "FILTER_SLOT_VALUE"))
            continue;
        char* end = nullptr;
        const char* text = pcdataXMLEle(element);
        const double slot = std::strtod(text, &end);
        // 2.5 and text without a number are refused; the 1e6 bound keeps the conversion to int in
        // range. Zero and negative slots pass here and are turned away by LevelInPlace.
        if (end == text || !std::isfinite(slot) || slot != std::trunc(slot) || std::abs(slot) > 1e6)
            return std::nullopt;
        return int(slot);
    }
    return std::nullopt;
}

} // namespace

WheelReport ReadWheelReport(XMLEle* root, const char* wheel) {
    WheelReport report;
    if (!Is(findXMLAttValu(root, "device"), wheel) || !IsDefinitionOrUpdate(tagXMLEle(root)))
        return report;
    const char* property = findXMLAttValu(root, "name");
    if (Is(property, "FILTER_NAME"))
        report.names = NamesIn(root);
    // A wheel on its way reports Busy; the slot counts once it has arrived.
    const char* state = findXMLAttValu(root, "state");
    if (Is(property, "FILTER_SLOT") && (Is(state, "Ok") || Is(state, "Idle")))
        report.slot = SlotIn(root);
    return report;
}

void FilterPresets::Fill(const char* device, double highest) {
    m_highest = highest;
    m_levels.fill(device, PropertyName, "Filter Intensity", "Preset", IP_RW, 60, IPS_OK);
}

bool FilterPresets::TakeNames(const std::vector<std::string>& names) {
    // Labels are compared because element names may carry a suffix. Lists of different length
    // count as different.
    const bool same = std::equal(names.begin(), names.end(), m_levels.begin(), m_levels.end(),
                                 [](const std::string& name, const INDI::WidgetNumber& level) {
                                     return level.isLabelMatch(name);
                                 });
    if (same)
        return false;
    std::map<std::string, double> kept;
    // Levels are saved by element name before the resize drops them.
    for (const INDI::WidgetNumber& level : m_levels)
        kept[level.getName()] = level.getValue();
    m_levels.resize(0);
    std::set<std::string> taken;
    for (size_t slot = 1; slot <= names.size(); ++slot) {
        // One element a slot: wheels name several slots "Empty", and element names are unique.
        const std::string& label = names[slot - 1];
        std::string name = label.empty() ? "SLOT" : label;
        // Red, Empty, Empty become Red, Empty, Empty_3.
        if (!taken.insert(name).second)
            taken.insert(name += "_" + std::to_string(slot));
        const auto before = kept.find(name);
        INDI::WidgetNumber level;
        level.fill(name.c_str(), label.c_str(), "%.0f", 0, m_highest, 1,
                   before == kept.end() ? 0 : before->second);
        m_levels.push(std::move(level));
    }
    return true;
}

std::optional<int> FilterPresets::TakeSlot(int slot) {
    // Compared before m_slot is overwritten: after ForgetSlot, reports of 2, 2, 3 yield a level at
    // most for the 3.
    const bool moved = m_slot && *m_slot != slot;
    m_slot = slot;
    return moved ? LevelInPlace() : std::nullopt;
}

std::optional<int> FilterPresets::LevelInPlace() const {
    // Slots count from 1 and elements from 0, so slot 0 would index before the first element.
    if (!m_slot || *m_slot < 1 || size_t(*m_slot) > m_levels.size())
        return std::nullopt;
    const double level = m_levels[*m_slot - 1].getValue();
    return level > 0 ? std::optional<int>(int(level)) : std::nullopt;
}

bool FilterPresets::IsInPlace(const char* element) const {
    return m_slot && *m_slot >= 1 && size_t(*m_slot) <= m_levels.size() &&
           m_levels[*m_slot - 1].isNameMatch(element);
}

} // namespace indi_kelvane
