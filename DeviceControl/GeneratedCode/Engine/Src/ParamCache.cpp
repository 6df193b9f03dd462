/*
 * Keeps one value per parameter offset in an array of fixed size. A descriptor without a key
 * addresses the whole entry; one with a key addresses a single element of the list stored there.
 */
#include "DeviceControl/GeneratedCode/Engine/Inc/ParamCache.h"

using VX::ParamDescriptor;
using VX::Variant;

VX::RCPtr<LParamCache> LParamCache::Create(ULONG count) {
    return VX::RCPtr<LParamCache>(new LParamCache(count));
}

LParamCache::LParamCache(ULONG count) : m_count(count), m_entries(new Variant[count]) {}

int LParamCache::StoreValue(const ParamDescriptor& descriptor, const Variant& value, bool notify) {
    // As unsigned, a negative ID becomes very large (-1 gives 4294967295), so one comparison
    // rejects both ends.
    auto offset = static_cast<std::uint32_t>(descriptor.id);
    if (offset >= m_count)
        return -1;
    Variant& entry = m_entries[offset];
    if (descriptor.key.GetType() == VX::VariantType::Empty) {
        // An equal value returns 1 and skips the change hook; 0 means the entry changed.
        if (entry == value)
            return 1;
        entry = value;
    } else {
        // Edits a separate list and assigns it back only on a change, so a failure leaves the
        // entry as it was.
        VX::ParamValues list(entry);
        int result = list.SetParamValue(descriptor, value);
        if (result < 0)
            return -1;
        if (result == 1)
            return 1;
        entry = list;
    }
    if (notify)
        OnValueChanged(offset, entry);
    return 0;
}

int LParamCache::GetValue(const ParamDescriptor& descriptor, Variant& value) {
    value.Clear();
    auto offset = static_cast<std::uint32_t>(descriptor.id);
    if (offset >= m_count)
        return -1;
    const Variant& entry = m_entries[offset];
    if (descriptor.key.GetType() == VX::VariantType::Empty) {
        value = entry;
        return 0;
    }
    VX::ParamValues list(entry);
    ULONG count = list.GetElementCount();
    for (ULONG i = 0; i < count; ++i) {
        Variant element, key;
        std::int32_t id;
        int result = list.GetParamValue(i, element, id, key);
        if (result < 0)
            return result;
        // The element's own ID must match as well as its key. When none matches, the result is 1
        // and value stays empty.
        if (static_cast<std::uint32_t>(id) == offset && key == descriptor.key) {
            value = element;
            return 0;
        }
    }
    return 1;
}

void LParamCache::EnableChangeHook(bool) {}

HRESULT LParamCache::OnValueChanged(ULONG, const Variant&) {
    return E_NOTIMPL;
}
