// VariantEx: a Variant whose owned data lives in a shared, counted character buffer (the kind
// that holds string characters), so that a UTF-8 string can be taken without copying; it
// describes itself as text and reads numbers and booleans out of String values.
#pragma once

#include "VXFramework/ObjectBase/RefCountedObject.h"
#include "VXFramework/Utilities/Storage/StringT.h"
#include "VXFramework/Utilities/Storage/Variant.h"

namespace VX {

class VariantEx : public Variant, public IStringable {
public:
    VariantEx() = default;
    VariantEx(const VariantEx& other);
    explicit VariantEx(const Variant& other);
    VariantEx& operator=(const VariantEx& other);
    VariantEx& operator=(const Variant& other);
    ~VariantEx() override;

    // For a String value: GetBool is true for "true" in any mix of capitals; the numbers are
    // read as _wtoi, _wtof and _atoi64 read the text. Other types read as a Variant.
    bool GetBool() const override;
    std::int32_t GetInt() const override;
    std::int64_t GetInt64() const override;
    float GetFloat() const override;
    double GetDouble() const override;
    // A new buffer of size bytes becomes the held buffer.
    void* AllocateData(std::size_t size) override;
    // Releases the held buffer, whatever the pointer.
    void FreeData(void* data) override;

    // Holds the string's buffer as a String value, without copying the characters (a buffer
    // locked for writing is copied).
    void SetString(const StringT<char, WCHAR>& text);
    using Variant::SetString;

    // The value as text: "true"/"false", decimal numbers ("%f" for floats), a String's text, or
    // the data address in upper-case hexadecimal for data and lists; empty for Empty.
    StringT<WCHAR, char> ToString() const override;

private:
    ConstRCPtr<LIBuffer> m_buffer;
};

} // namespace VX
