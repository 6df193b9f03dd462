// SimDevice: one device of the stand-in client library: its identity, its 256-byte information
// block, whether it is plugged in, and its parameter values: the eleven at F..F+10 and the special
// negative IDs. Sets from a client are checked here the way the device would check them.
#pragma once

#include "outside/Pellicor/Values.h"

#include <cstdint>
#include <map>
#include <string>

namespace pellicor {

class SimDevice {
public:
    // Plugged, with the default values at F..F+10, a zeroed information block but for its two
    // identifiers, which are derived from the identity.
    SimDevice(const std::string& identity, std::int32_t firstParamId);

    const std::string& Identity() const { return m_identity; }
    std::int32_t FirstParamId() const { return m_first; }
    bool IsPlugged() const { return m_plugged; }
    void SetPlugged(bool plugged) { m_plugged = plugged; }
    BYTE* Info() { return m_info; }

    // The stored value of an ID; false when the device has none.
    bool Get(std::int32_t id, VX::Variant& out) const;
    // Stores a value as the device itself would change it (no checks).
    void Store(std::int32_t id, const VX::Variant& value);
    // A client's set: checks the ID and the value and stores what the device takes (a buffer
    // size snapped to the legal set, referenced bytes copied); the value taken goes to taken.
    // 0, or kRefused for a read-only or unknown ID, a wrong type or an unsupported rate.
    std::int32_t SetFromClient(std::int32_t id, const VX::Variant& value, VX::Variant& taken);
    // Every ID the device has, ascending.
    const std::map<std::int32_t, VX::Variant>& Values() const { return m_values; }

private:
    std::int32_t SnapBufferSize(std::int32_t size) const;
    bool IsSupportedRate(double rate) const;
    bool IsClockSource(std::int32_t index) const;

    std::string m_identity;
    std::int32_t m_first;
    bool m_plugged = true;
    BYTE m_info[256] = {};
    std::map<std::int32_t, VX::Variant> m_values;
};

} // namespace pellicor
