/*
 * Keeps a value's owned bytes in one counted character buffer and turns values into text. The
 * inherited Assign and Clear reach that buffer through the AllocateData and FreeData overrides, so
 * m_buffer carries the lifetime while m_data.pointer is just the address inside it. SetString goes
 * round AllocateData and shares the caller's buffer instead. Numbers and booleans held as a String
 * are read by parsing the result of ToString.
 */
#include "VXFramework/Utilities/Storage/VariantEx.h"

#include "platform/win32/RuntimeText.h"

namespace VX {

VariantEx::VariantEx(const VariantEx& other) : Variant(), IStringable() {
    Assign(other);
}

VariantEx::VariantEx(const Variant& other) {
    Assign(other);
}

VariantEx& VariantEx::operator=(const VariantEx& other) {
    Assign(other);
    return *this;
}

VariantEx& VariantEx::operator=(const Variant& other) {
    Assign(other);
    return *this;
}

VariantEx::~VariantEx() {
    Clear(); // through this class's FreeData, before the Variant part ends
    m_buffer = nullptr;
}

void* VariantEx::AllocateData(std::size_t size) {
    // The buffer's size is a ULONG, so without this check a 64-bit size of 0x100000001 would be
    // cut to 1 and the caller would write past the end.
    if (size > MAXULONG)
        ThrowException<std::bad_alloc>({});
    m_buffer = LStringBuffer::Create(static_cast<ULONG>(size), 0, false);
    return m_buffer->GetData();
}

// The pointer is not needed, since one buffer at most is held; a string that shares it keeps the
// characters alive.
void VariantEx::FreeData(void*) {
    m_buffer = nullptr;
}

void VariantEx::SetString(const StringT<char, WCHAR>& text) {
    // Must come before the new buffer is stored: Clear ends in FreeData, which would drop it
    // again.
    Clear();
    m_buffer = text.GetBuffer(); // copies a buffer that is locked for writing
    m_data.pointer = m_buffer->GetData();
    m_size = m_buffer->GetSize();
    m_type = VariantType::String;
}

StringT<WCHAR, char> VariantEx::ToString() const {
    using Text = StringT<WCHAR, char>;
    switch (m_type) {
    case VariantType::Bool:
        return Text(m_data.boolean ? u"true" : u"false");
    case VariantType::Int32:
        return Text::Format(u"%I32d", m_data.int32);
    case VariantType::Int64:
        return Text::Format(u"%I64d", m_data.int64);
    case VariantType::Float:
        return Text::Format(u"%f", static_cast<double>(m_data.real32));
    case VariantType::Double:
        return Text::Format(u"%lf", m_data.real64);
    case VariantType::String: {
        // The text up to its NUL within the value's bytes.
        const char* text = static_cast<const char*>(m_data.pointer);
        std::size_t length = 0;
        // The size bound comes before the character is read, so text without a NUL ends at m_size;
        // the bytes "ab", NUL with size 3 give length 2.
        while (text && length < m_size && text[length] != 0)
            ++length;
        return length ? Text(text, static_cast<int>(length)) : Text();
    }
    case VariantType::ExternalBytes:
    case VariantType::ExternalBlock:
    case VariantType::Bytes:
    case VariantType::List:
        return Text::Format(u"%I64X", m_data.int64);
    default:
        return Text();
    }
}

bool VariantEx::GetBool() const {
    if (m_type != VariantType::String)
        return Variant::GetBool();
    // Only the word counts: "TRUE" gives true, while "1" and an empty text give false.
    return _wcsicmp(ToString(), u"True") == 0;
}

std::int32_t VariantEx::GetInt() const {
    if (m_type != VariantType::String)
        return Variant::GetInt();
    return _wtoi(ToString());
}

std::int64_t VariantEx::GetInt64() const {
    if (m_type != VariantType::String)
        return Variant::GetInt64();
    return _atoi64(ToString().ToNarrow());
}

float VariantEx::GetFloat() const {
    if (m_type != VariantType::String)
        return Variant::GetFloat();
    return static_cast<float>(_wtof(ToString()));
}

double VariantEx::GetDouble() const {
    if (m_type != VariantType::String)
        return Variant::GetDouble();
    return _wtof(ToString());
}

} // namespace VX
