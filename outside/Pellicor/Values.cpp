/*
 * Builds library values from plain C++ ones, reads request lists into vectors and applies the
 * rules of the three monitoring parameters. Their starting values go into the caller's map; a
 * later set passes through TakeMonitoringValue, which checks the type for the given ID and hands
 * back the value to keep. Storing that value is left to the caller.
 */
#include "outside/Pellicor/Values.h"

#include <vector>

namespace pellicor {

using VX::Variant;
using VX::VariantType;

namespace {

// IsMonitoringId tests a range from the block's ID to B's, so these three must stay consecutive.
constexpr std::int32_t kMonitorBlock = -242;
constexpr std::int32_t kMonitorA = -241;
constexpr std::int32_t kMonitorB = -240;
constexpr std::size_t kMonitorBlockSize = 24;

} // namespace

Variant BoolValue(bool value) {
    Variant v;
    // Set takes raw bytes, so the bool is passed as one byte holding exactly 0 or 1.
    BYTE byte = value ? 1 : 0;
    v.Set(VariantType::Bool, &byte, 1);
    return v;
}

Variant IntValue(std::int32_t value) {
    Variant v;
    v.SetInt(value);
    return v;
}

Variant DoubleValue(double value) {
    Variant v;
    v.SetDouble(value);
    return v;
}

Variant TextValue(const char* text) {
    Variant v;
    v.SetString(text);
    return v;
}

Variant BytesValue(const void* bytes, std::size_t size) {
    Variant v;
    v.SetBytes(bytes, size);
    return v;
}

Variant ListValue(std::initializer_list<Variant> elements) {
    std::vector<Variant> items(elements);
    Variant v;
    v.SetElements(items.data(), static_cast<ULONG>(items.size()));
    return v;
}

bool ReadRanges(const VX::ParamRanges& ranges, std::vector<VX::ParamRange>& out) {
    // The type is asked first, so a value that is no list counts as empty and gives false.
    const ULONG count = ranges.GetType() == VariantType::List ? ranges.GetElementCount() : 0;
    // Earlier contents are replaced even on failure; after false, the vector may be partly filled.
    out.assign(count, VX::ParamRange{});
    for (ULONG i = 0; i < count; ++i)
        if (ranges.GetRange(i, out[i]) != 0 || out[i].count < 0)
            return false;
    return count > 0;
}

bool ReadDescriptors(const VX::ParamDescriptors& descriptors, std::vector<VX::ParamValue>& out) {
    const ULONG count =
        descriptors.GetType() == VariantType::List ? descriptors.GetElementCount() : 0;
    out.assign(count, VX::ParamValue{});
    for (ULONG i = 0; i < count; ++i)
        if (descriptors.GetDescriptor(i, out[i].id, out[i].key) != 0)
            return false;
    return count > 0;
}

bool IsMonitoringId(std::int32_t id) {
    return id >= kMonitorBlock && id <= kMonitorB;
}

void StoreMonitoringDefaults(std::map<std::int32_t, Variant>& values) {
    values[kMonitorA].Assign(BoolValue(false));
    values[kMonitorB].Assign(BoolValue(false));
    const BYTE block[kMonitorBlockSize] = {};
    values[kMonitorBlock].Assign(BytesValue(block, sizeof(block)));
}

std::int32_t TakeMonitoringValue(std::int32_t id, const Variant& value, Variant& taken) {
    // Every ID but the block's is treated as a bool, so callers must test with IsMonitoringId
    // first.
    if (id != kMonitorBlock) {
        if (value.GetType() != VariantType::Bool)
            return kRefused;
        taken.Assign(value);
        return 0;
    }
    std::size_t size = 0;
    const void* bytes = value.GetData(size);
    // Either form of bytes is accepted, but only at exactly 24 bytes: 23 or 25 are refused.
    if ((value.GetType() != VariantType::ExternalBytes && value.GetType() != VariantType::Bytes) ||
        !bytes || size != kMonitorBlockSize)
        return kRefused;
    taken = BytesValue(bytes, size);
    return 0;
}

} // namespace pellicor
