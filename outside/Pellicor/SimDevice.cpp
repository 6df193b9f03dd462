/*
 * Models one device as a map from parameter ID to value, filled with defaults at construction.
 * Reads and the test's stores go straight to the map, while a client's set is first checked and,
 * where needed, adjusted. Those checks read the limits from the same map, such as the buffer size
 * range and the rate list, so changing a stored limit changes which sets are accepted. There is no
 * lock here; the owner must serialise the calls.
 */
#include "outside/Pellicor/SimDevice.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace pellicor {

using VX::Variant;
using VX::VariantType;

namespace {

// The special IDs of this backend alone.
constexpr std::int32_t kManufacturer = -9;
constexpr std::int32_t kProductName = -10;

// Clock-source type codes: 0 is the internal clock, any other an external one.
constexpr std::uint32_t kInternalClock = 0;
constexpr std::uint32_t kSpdifClock = 0x73706466; // 'spdf'

// A clock-source entry as the driver-backed build gives it: [type code, index].
Variant ClockSource(std::uint32_t code, std::int32_t index) {
    return ListValue({IntValue(static_cast<std::int32_t>(code)), IntValue(index)});
}

// Relies on the order of the enumeration: each type from Int32 through Double counts as a number.
bool IsNumber(const Variant& v) {
    return v.GetType() >= VariantType::Int32 && v.GetType() <= VariantType::Double;
}

} // namespace

SimDevice::SimDevice(const std::string& identity, std::int32_t firstParamId)
    : m_identity(identity), m_first(firstParamId) {
    // Two identifiers made from the identity (FNV-1a), so that devices tell apart.
    std::uint64_t hash = 14695981039346656037ull;
    // The cast to BYTE keeps a negative char from being sign-extended into the upper bits of the
    // hash.
    for (char c : identity)
        hash = (hash ^ static_cast<BYTE>(c)) * 1099511628211ull;
    for (int i = 0; i < 16; ++i) {
        // The hash has 8 bytes, so each is used twice; the XOR with i makes the halves differ.
        // Bytes 0 and 8 both start from the lowest hash byte, then take 0 and 8.
        m_info[i] = static_cast<BYTE>(hash >> (8 * (i % 8))) ^ static_cast<BYTE>(i);
        // The second identifier takes the hash bytes in reverse order with another constant, so
        // that it differs in make-up from the first.
        m_info[152 + i] = static_cast<BYTE>(hash >> (8 * (7 - i % 8))) ^ static_cast<BYTE>(0x5A);
    }

    const std::int32_t f = firstParamId;
    Store(f + kVersionBuild, IntValue(0x00010002));
    Store(f + kVersionFirmware, IntValue(0x00030000));
    Store(f + kBufferSize, IntValue(128));
    // Lowest size, highest size and step, as SnapBufferSize reads them; a step of -1 stands for
    // powers of two.
    Store(f + kBufferSizeRange, ListValue({IntValue(32), IntValue(2048), IntValue(-1)}));
    Store(f + kSampleRate, DoubleValue(48000.0));
    // The rates start at the third element, which is where IsSupportedRate begins to compare.
    Store(f + kSampleRates, ListValue({IntValue(0), IntValue(1), DoubleValue(44100.0),
                                       DoubleValue(48000.0), DoubleValue(96000.0)}));
    Store(f + kClockSource, IntValue(0));
    Store(f + kClockSources,
          ListValue({ClockSource(kInternalClock, 0), ClockSource(kSpdifClock, 1)}));
    Store(f + kSyncState, IntValue(1));
    Store(f + kStreaming, BoolValue(false));
    Store(f + kKeepStreaming, BoolValue(false));

    // From here on the IDs are fixed and do not move with firstParamId.
    Store(kDeviceReady, BoolValue(true));
    Store(kDeviceName, TextValue("Tavrin"));
    Store(kManufacturer, TextValue("Harlex"));
    Store(kProductName, TextValue("Tavrin Audio"));
    const std::int32_t latencies[2] = {160, 192};
    Store(kLatencies, BytesValue(latencies, sizeof(latencies)));
    StoreMonitoringDefaults(m_values);
}

bool SimDevice::Get(std::int32_t id, Variant& out) const {
    auto found = m_values.find(id);
    if (found == m_values.end())
        return false;
    // Written only when the ID is known, so a caller's default survives a false result.
    out.Assign(found->second);
    return true;
}

void SimDevice::Store(std::int32_t id, const Variant& value) {
    // Creates the entry when the ID is new, so a test can add parameters that have no default.
    m_values[id].Assign(value);
}

// Checks a client's value by parameter and stores the accepted form, which is also left in taken
// for the caller to report. A refusal returns before the store, so the old value stays.
std::int32_t SimDevice::SetFromClient(std::int32_t id, const Variant& value, Variant& taken) {
    // Offsets are unsigned, so IDs far below F are not "before" it.
    std::uint32_t offset = static_cast<std::uint32_t>(id) - static_cast<std::uint32_t>(m_first);
    if (offset == kBufferSize) {
        if (value.GetType() != VariantType::Int32)
            return kRefused;
        // Any Int32 is accepted and moved to a size the device offers, so the client must read
        // back what was taken.
        taken = IntValue(SnapBufferSize(value.GetInt()));
    } else if (offset == kSampleRate) {
        if (!IsNumber(value) || !IsSupportedRate(value.GetDouble()))
            return kRefused;
        // Stored as a double whatever number type came in: an Int32 of 48000 becomes 48000.0.
        taken = DoubleValue(value.GetDouble());
    } else if (offset == kClockSource) {
        if (value.GetType() != VariantType::Int32 || !IsClockSource(value.GetInt()))
            return kRefused;
        taken.Assign(value);
    } else if (id == kDeviceName) {
        if (value.GetType() != VariantType::String)
            return kRefused;
        taken.Assign(value);
    } else if (IsMonitoringId(id)) {
        if (std::int32_t refused = TakeMonitoringValue(id, value, taken))
            return refused;
    } else {
        // Any other ID is read-only for clients, the rate list and the streaming flag included.
        return kRefused;
    }
    Store(id, taken);
    return 0;
}

std::int32_t SimDevice::SnapBufferSize(std::int32_t size) const {
    Variant range;
    Get(m_first + kBufferSizeRange, range);
    Variant element;
    // Stand in for elements the stored range lacks: 1 to 1048576 in steps of 1.
    std::int32_t limits[3] = {1, 1 << 20, 1};
    for (ULONG i = 0; i < 3; ++i)
        if (range.GetElement(i, element) == 0)
            limits[i] = element.GetInt();
    const std::int32_t low = limits[0], high = limits[1], step = limits[2];
    // Both ends are settled first, so the code below works with a size strictly between them.
    if (size <= low)
        return low;
    if (size >= high)
        return high;
    if (step == -1) {
        // The nearer power of two, the smaller one on a tie.
        std::int32_t below = 1;
        // Finds the largest power of two not above size. For 100 that is 64, with 128 above; the
        // distances are 36 and 28, so 128 wins. For 96 both are 32, and 64 is taken.
        while (below * 2 <= size)
            below *= 2;
        std::int32_t above = below * 2;
        std::int32_t nearer = size - below <= above - size ? below : above;
        // The limits need not be powers of two: with low 40, a size of 45 rounds to 32 and is
        // raised to 40.
        return nearer < low ? low : nearer > high ? high : nearer;
    }
    // Zero, or a negative step other than -1, sets no grid, so any size between the limits is
    // kept.
    if (step <= 0)
        return size;
    // Steps count from low, and adding half a step rounds to the nearest. With low 32 and step 16,
    // size 45 gives (13 + 8) / 16 = 1 step, so 48; a tie such as 40 also goes up to 48.
    std::int64_t steps = (static_cast<std::int64_t>(size) - low + step / 2) / step;
    std::int64_t snapped = low + steps * step;
    // high need not lie on the grid: with high 90 in that example, size 89 snaps to 96 and is cut
    // back to 90.
    return static_cast<std::int32_t>(snapped > high ? high : snapped);
}

bool SimDevice::IsSupportedRate(double rate) const {
    Variant rates;
    Get(m_first + kSampleRates, rates);
    Variant element;
    // Ends when GetElement fails past the last element. The comparison is exact, so a rate must
    // equal a listed one.
    for (ULONG i = 2; rates.GetElement(i, element) == 0; ++i)
        if (element.GetDouble() == rate)
            return true;
    return false;
}

bool SimDevice::IsClockSource(std::int32_t index) const {
    Variant sources;
    Get(m_first + kClockSources, sources);
    // The value is a position in the list, and the index stored inside an entry is not looked at.
    // The sign is tested before the cast, which would turn -1 into a huge number. By default 0 and
    // 1 pass.
    return index >= 0 && static_cast<ULONG>(index) < sources.GetElementCount();
}

} // namespace pellicor
