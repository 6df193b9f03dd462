// StringT<WCHAR,char>: the framework's UTF-16 text type; StringT<char,WCHAR>: its UTF-8 sibling,
// one template for both widths, each converting to the other.
// A string is a counted pointer to a shared character buffer (LStringBuffer) holding the
// characters and one terminating 0:
// - unlocked, the buffer holds exactly length + 1 characters and may be shared by any number of
//   strings; a shared buffer is never written, so copies cost one reference;
// - locked (Lock), the string is the only holder of a buffer of the requested capacity, marked
//   unshareable so that any copy taken meanwhile gets its own text; Unlock shrinks it back;
// - empty strings share one buffer per character width that lives until the program ends.
#pragma once

#include "VXFramework/Utilities/Storage/LBuffer.h"

#include <type_traits>

namespace VX {

template <class Ch, class Other>
class StringArrayT;

template <class Ch, class Other>
class StringT {
    static constexpr bool kWide = std::is_same_v<Ch, WCHAR>;

public:
    // The count that means "no limit".
    static constexpr ULONG kNoLimit = 2147483646;

    StringT();
    StringT(const StringT& other);
    StringT(const Ch* text);
    // A single character; the character 0 gives the empty text.
    StringT(Ch character);
    // The other width's text, converted (UTF-8 <-> UTF-16); a conversion error keeps the text
    // converted before the bad sequence.
    StringT(const StringT<Other, Ch>& other);
    StringT(const Other* text);
    // Other-width text of count units, or of its whole length when count is negative.
    StringT(const Other* text, int count);
    // The text in a buffer, up to its first 0 or its end; shares the buffer when shareable.
    explicit StringT(const ConstRCPtr<LIBuffer>& buffer);
    virtual ~StringT();

    StringT& operator=(const StringT& other);

    // At most count characters of a terminated text.
    void Assign(const Ch* text, ULONG count = kNoLimit);
    // At most count units of other-width text, converted.
    void Assign(const Other* text, ULONG count);
    // Each byte of an 8-bit text (up to length bytes or its first 0) widened to one character.
    void AssignAnsi(const char* text, ULONG length);

    StringT operator+(const StringT& other) const;
    void Append(const StringT& other);
    void Append(Ch character);
    // One other-width unit, converted (a UTF-8 byte of its own, or a UTF-16 unit).
    void Append(Other character);
    // Insert at a position; E_INVALIDARG (and no change) when it is past the end, else 0.
    HRESULT Insert(ULONG position, const StringT& text);
    HRESULT Insert(ULONG position, const Ch* text, ULONG count);
    HRESULT Insert(ULONG position, const Other* text, ULONG count);
    // Removes count characters at start; false (and no change) when start is not below the length
    // or the range runs past the end.
    bool Remove(ULONG start, ULONG count);

    // Substrings. A negative start counts from the end.
    StringT Mid(int start, ULONG count) const;
    StringT Mid(int start) const;
    StringT Left(ULONG count) const;
    StringT Right(ULONG count) const;

    void Clear();
    ULONG GetLength() const;
    bool IsEmpty() const { return c_str()[0] == 0; }

    // A writable pointer to a private buffer of count characters (0: length + 1), terminator
    // included; null when the string is locked already.
    Ch* Lock(ULONG count = 0);
    // Ends a lock: 1 when the string was not locked, else 0.
    LONG Unlock();
    bool IsLocked() const { return m_buffer && !m_buffer->IsShareable(); }

    operator const Ch*() const { return c_str(); }
    const Ch* c_str() const { return static_cast<const Ch*>(m_buffer->GetData()); }
    const ConstRCPtr<LIBuffer>& GetBuffer() const { return m_buffer; }

    StringT<Other, Ch> ToNarrow() const;

    bool operator==(const StringT& other) const;
    bool operator==(const Ch* text) const;
    bool operator==(const Other* text) const;
    bool operator!=(const StringT& other) const { return !(*this == other); }
    bool operator!=(const Other* text) const { return !(*this == text); }
    // Code-unit order, unsigned; a proper prefix sorts first.
    bool operator<(const StringT& other) const;

    // Index of the first occurrence at or after start, -1 when none.
    LONG Find(const StringT& text, int start = 0) const;
    // Index of the first character at or after start that is in the set, -1 when none.
    LONG FindOneOf(const StringT& set, int start = 0) const;
    // Index of the last occurrence of the character, -1 when none.
    LONG ReverseFind(Ch character) const;

    StringT ToLower() const;
    StringT ToUpper() const;
    // Replaces every character of the set by the replacement; the replacement 0 changes nothing.
    void ReplaceChars(const Ch* set, Ch replacement);
    StringT TrimLeft(const StringT& set) const;
    StringT TrimRight(const StringT& set) const;
    StringT TrimLeft() const;
    StringT TrimRight() const;
    StringT Trim() const;

    // printf-style formatting with the runtime's wide formatter (%s wide, %S narrow); a result
    // longer than 16,383 characters is truncated.
    static StringT Format(const WCHAR* format, ...);

    int ToInt() const;
    double ToFloat() const;

    // Fills out with the pieces between delimiters; returns the element count.
    ULONG Tokenize(StringArrayT<Ch, Other>& out, const StringT& delimiters) const;
    StringArrayT<Ch, Other> Split(const StringT& delimiters) const;

    // Converts other-width text of count units (negative: the whole text and its terminator)
    // into a new buffer in out; the shared empty buffer for an empty text. E_FAIL when the
    // conversion met a problem; the text before it is kept.
    static HRESULT ConvertFrom(RCPtr<LIBuffer>& out, const Other* text, int count);

private:
    static const RCPtr<LIBuffer>& SharedEmptyBuffer();
    static RCPtr<LIBuffer> NewBuffer(ULONG characters);
    Ch* Data() const { return static_cast<Ch*>(m_buffer->GetData()); }
    ULONG LockedCapacity() const { return m_buffer->GetSize() / sizeof(Ch); }
    // Writes a text into the locked buffer, truncated to its capacity.
    void CopyIntoLocked(const Ch* text, ULONG length);
    void TakeText(const Ch* text, ULONG length);
    template <class Text>
    HRESULT InsertText(ULONG position, const Text* text, ULONG count);
    // Appends count characters that do not lie in this string's own buffer.
    void AppendText(const Ch* text, ULONG count);
    // Inserts count characters before the position (short of the end) of an unlocked string.
    void InsertIntoNewBuffer(ULONG position, const Ch* text, ULONG count);
    void MakeEmpty();

    RCPtr<LIBuffer> m_buffer;
};

extern template class StringT<WCHAR, char>;
extern template class StringT<char, WCHAR>;

// The process-wide empty wide string.
const StringT<WCHAR, char>& GetEmptyString();

// The text of a counted pointer: the object's text, or an empty string for a null pointer.
template <class T>
StringT<WCHAR, char> ConstRCPtr<T>::ToString() const {
    return m_object ? m_object->ToString() : StringT<WCHAR, char>();
}

} // namespace VX

#include "VXFramework/Utilities/Storage/StringArrayT.h"
