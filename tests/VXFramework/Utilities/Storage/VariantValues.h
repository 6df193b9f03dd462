// Variant values of each type, made in one call, for tests.
#pragma once

#include "VXFramework/Utilities/Storage/Variant.h"

#include <vector>

namespace VX::test {

inline Variant Int32(std::int32_t value) {
    Variant v;
    v.SetInt(value);
    return v;
}

inline Variant Int64(std::int64_t value) {
    Variant v;
    // Set takes the value as raw bytes with their count, so the 8 must match the size of
    // std::int64_t.
    v.Set(VariantType::Int64, &value, 8);
    return v;
}

inline Variant Float(float value) {
    Variant v;
    v.Set(VariantType::Float, &value, 4);
    return v;
}

inline Variant Double(double value) {
    Variant v;
    v.SetDouble(value);
    return v;
}

inline Variant Bool(bool value) {
    Variant v;
    // The payload is passed as one byte, so the bool is first converted to a BYTE holding 0 or 1.
    BYTE byte = value;
    v.Set(VariantType::Bool, &byte, 1);
    return v;
}

inline Variant Text(const char* text) {
    Variant v;
    v.SetString(text);
    return v;
}

inline Variant Bytes(const std::vector<BYTE>& bytes) {
    Variant v;
    v.SetBytes(bytes.data(), bytes.size());
    return v;
}

inline Variant ListOf(const std::vector<Variant>& elements) {
    Variant v;
    // The second argument counts elements, not bytes; an empty vector gives a count of 0.
    v.SetElements(elements.data(), static_cast<ULONG>(elements.size()));
    return v;
}

} // namespace VX::test
