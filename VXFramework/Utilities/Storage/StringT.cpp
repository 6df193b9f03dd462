/*
 * Implements a string, wide or narrow, whose text lies in a reference-counted buffer that copies
 * share until one of them is changed. In an unlocked string the buffer holds exactly the text and
 * its terminator, so the length follows from the size, and code that changes the text has to keep
 * that true. Lock gives the string a buffer of its own and marks it unshareable; until Unlock,
 * copies take the characters, assignments write in place within the capacity, and the length is
 * found by a scan. Text of the other character type goes through ConvertFrom, between UTF-8 and
 * UTF-16.
 */
#include "VXFramework/Utilities/Storage/StringT.h"

#include "VXFramework/Utilities/Storage/ConvertUTF.h"
#include "platform/win32/RuntimeText.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace VX {

namespace {

// The closing zero is needed: the trims pass this array to the constructor that reads up to a
// terminator.
template <class Ch>
constexpr Ch kBlanks[] = {' ', '\t', '\r', '\n', 0};

constexpr ThrowSite kLockSite{"VX::StringT<wchar_t,char>::Lock", "Utilities\\Storage/StringT", 760};
template <class Ch>
constexpr ThrowSite kFormatSite{std::is_same_v<Ch, WCHAR> ? "VX::StringT<wchar_t,char>::Format"
                                                          : "VX::StringT<char,wchar_t>::Format",
                                "Utilities\\Storage/StringT", 1124};

// The text of a format in the full-size buffer: a longer result is truncated to it and the
// truncated text kept. False for an invalid format (errno EINVAL, as the runtime reports its
// invalid arguments), which is not an empty result. Out of line, so that the buffer's frame is
// taken only by the formats that need it.
template <class Ch, class Other>
[[gnu::noinline]] bool FormatInFull(StringT<Ch, Other>& out, const WCHAR* format, va_list args) {
    constexpr std::size_t kCapacity = 16384;
    WCHAR text[kCapacity];
    // Cleared first, because an EINVAL left by an earlier call would make a merely truncated
    // result look like an invalid format.
    errno = 0;
    const int written = _vsnwprintf_s(text, kCapacity, _TRUNCATE, format, args);
    // Truncation also returns a negative number, so errno decides; a truncated text of 16383
    // characters goes on to be stored.
    if (written < 0 && errno == EINVAL)
        return false;
    out = StringT<Ch, Other>(text);
    return true;
}

// Counts characters up to a zero or to max, whichever comes first. The limit is tested before the
// character is read, so text without a terminator is allowed when max is its real size.
template <class Ch>
ULONG TextLength(const Ch* text, ULONGLONG max) {
    ULONG n = 0;
    while (n < max && text[n])
        ++n;
    return n;
}

// The characters a text of length characters grown by added needs with its terminator; too long a
// text throws as a failed allocation.
ULONG GrownCharacters(ULONG length, ULONG added) {
    // Summed in 64 bits so that two large lengths cannot wrap to a small total. A length of 5
    // grown by 3 gives 9, terminator included.
    ULONGLONG total = static_cast<ULONGLONG>(length) + added + 1;
    if (total > 0x7FFFFFFF)
        ThrowException<std::bad_alloc>({});
    return static_cast<ULONG>(total);
}

// The product is checked in 64 bits before it is narrowed: 0x80000000 characters of 2 bytes would
// otherwise become a size of 0.
ULONG CharacterBytes(ULONGLONG characters, ULONG size) {
    ULONGLONG bytes = characters * size;
    if (bytes > MAXULONG)
        ThrowException<std::bad_alloc>({});
    return static_cast<ULONG>(bytes);
}

} // namespace

// Buffers

template <class Ch, class Other>
const RCPtr<LIBuffer>& StringT<Ch, Other>::SharedEmptyBuffer() {
    // Kept until the program ends: strings in static objects may still hold it at exit.
    static const RCPtr<LIBuffer>* empty =
        new RCPtr<LIBuffer>(LStringBuffer::Create(sizeof(Ch), 0, true));
    // The static pointer holds one reference, so a string using this buffer sees a count of at
    // least 2, and Lock copies the buffer instead of writing into it.
    return *empty;
}

// The count includes the terminator. TakeText and the single-character constructor write no
// terminator of their own, so they depend on the last character of a new buffer being zero
// already.
template <class Ch, class Other>
RCPtr<LIBuffer> StringT<Ch, Other>::NewBuffer(ULONG characters) {
    return LStringBuffer::Create(CharacterBytes(characters, sizeof(Ch)), 0, true);
}

// Replaces the buffer and with it any lock, since the lock mark belongs to the buffer. Clear
// therefore calls this for an unlocked string only, while Unlock uses it to end the lock.
template <class Ch, class Other>
void StringT<Ch, Other>::MakeEmpty() {
    m_buffer = SharedEmptyBuffer();
}

// The new buffer is filled before the old one is let go, so the text may lie in this string's own
// buffer, as it does when ReplaceChars calls this.
template <class Ch, class Other>
void StringT<Ch, Other>::TakeText(const Ch* text, ULONG length) {
    if (length == 0) {
        MakeEmpty();
        return;
    }
    RCPtr<LIBuffer> buffer = NewBuffer(length + 1);
    std::memcpy(buffer->GetData(), text, length * sizeof(Ch));
    m_buffer = std::move(buffer);
}

// Writes into the locked buffer without resizing it, so the pointer given out by Lock stays good.
// Text that does not fit is cut: a capacity of 8 characters takes 7 and the terminator. The move
// allows for text from the same buffer and is skipped for length 0, when text may be null.
template <class Ch, class Other>
void StringT<Ch, Other>::CopyIntoLocked(const Ch* text, ULONG length) {
    ULONG capacity = LockedCapacity();
    if (capacity == 0)
        return;
    length = std::min(length, capacity - 1);
    if (length)
        std::memmove(Data(), text, length * sizeof(Ch));
    Data()[length] = 0;
}

// Converts count units, or up to and including the terminator when count is negative, and keeps
// the result up to its first zero. For the wide type, "abc" with count -1 is 4 units and a
// capacity of 5; the text found is 3 long and the buffer is cut to 4 characters. On E_FAIL out
// still receives what was converted, and the callers here ignore the result.
template <class Ch, class Other>
HRESULT StringT<Ch, Other>::ConvertFrom(RCPtr<LIBuffer>& out, const Other* text, int count) {
    if (!text || count == 0 || !text[0]) {
        out = SharedEmptyBuffer();
        return S_OK;
    }
    ULONGLONG units =
        count >= 0 ? static_cast<ULONGLONG>(count) : std::char_traits<Other>::length(text) + 1ull;
    // The worst case once: one UTF-16 unit per byte, or four bytes per UTF-16 unit.
    ULONGLONG capacity = kWide ? units + 1 : units * 4 + 1;
    if (capacity * sizeof(Ch) > MAXULONG)
        ThrowException<std::bad_alloc>({});
    RCPtr<LIBuffer> buffer = NewBuffer(static_cast<ULONG>(capacity));
    Ch* data = static_cast<Ch*>(buffer->GetData());
    Ch* target = data;
    ConversionResult result;
    if constexpr (kWide) {
        const auto* source = reinterpret_cast<const BYTE*>(text);
        result = ConvertUTF8ToUTF16(&source, source + units, &target, data + capacity,
                                    LenientConversion);
    } else {
        const WCHAR* source = text;
        auto* bytes = reinterpret_cast<BYTE*>(data);
        result = ConvertUTF16ToUTF8(&source, source + units, &bytes, bytes + capacity,
                                    LenientConversion);
    }
    data[capacity - 1] = 0;
    ULONG length = TextLength(data, capacity);
    if (length == 0)
        out = SharedEmptyBuffer();
    else {
        // Cut to the text and its terminator, since GetLength derives the length from this size
        // and the worst-case capacity would count as text.
        buffer->SetSize(CharacterBytes(length + 1ull, sizeof(Ch)));
        out = std::move(buffer);
    }
    return result == ConversionOK ? S_OK : E_FAIL;
}

// Construction and assignment

template <class Ch, class Other>
StringT<Ch, Other>::StringT() : m_buffer(SharedEmptyBuffer()) {}

// A locked source is copied by its characters, because the holder of its Lock pointer may still
// write into that buffer; otherwise only the reference is taken.
template <class Ch, class Other>
StringT<Ch, Other>::StringT(const StringT& other) {
    if (other.IsLocked())
        TakeText(other.c_str(), other.GetLength());
    else
        m_buffer = other.m_buffer;
}

template <class Ch, class Other>
StringT<Ch, Other>::StringT(const Ch* text) {
    Assign(text, kNoLimit);
}

// A zero character gets a buffer of 1 character, which GetLength reads as 1 - 1 = 0, an empty
// string; any other gets 2 and has length 1.
template <class Ch, class Other>
StringT<Ch, Other>::StringT(Ch character) : m_buffer(NewBuffer(character ? 2 : 1)) {
    Data()[0] = character;
}

template <class Ch, class Other>
StringT<Ch, Other>::StringT(const StringT<Other, Ch>& other) {
    ConvertFrom(m_buffer, other.c_str(), -1);
}

template <class Ch, class Other>
StringT<Ch, Other>::StringT(const Other* text) {
    ConvertFrom(m_buffer, text, -1);
}

// A negative count means that the text ends at its terminator; otherwise count is in units of the
// source type, bytes for UTF-8.
template <class Ch, class Other>
StringT<Ch, Other>::StringT(const Other* text, int count) {
    ConvertFrom(m_buffer, text, count);
}

// Shares the buffer only if it is shareable and ends exactly at the terminator. For wide "ab" that
// is 6 bytes: 4 bytes lack the terminator, and 8 would make GetLength report 3. Dropping const
// relies on Lock and ReplaceChars taking a copy before they write to a buffer with more than one
// reference.
template <class Ch, class Other>
StringT<Ch, Other>::StringT(const ConstRCPtr<LIBuffer>& buffer) {
    if (!buffer) {
        MakeEmpty();
        return;
    }
    ULONG size = buffer->GetSize() / sizeof(Ch);
    const auto* text = static_cast<const Ch*>(buffer->GetData());
    ULONG length = text ? TextLength(text, size) : 0;
    if (length == 0) {
        MakeEmpty();
    } else if (buffer->IsShareable() && buffer->GetSize() == (length + 1) * sizeof(Ch)) {
        m_buffer = RCPtr<LIBuffer>(const_cast<LIBuffer*>(buffer.Get()));
    } else {
        // Sharing would mean writing a terminator into a buffer that others hold.
        TakeText(text, length);
    }
}

template <class Ch, class Other>
StringT<Ch, Other>::~StringT() = default;

// A locked target keeps its buffer and takes as much text as fits; a locked source is copied by
// its characters; only between two unlocked strings is the buffer shared.
template <class Ch, class Other>
StringT<Ch, Other>& StringT<Ch, Other>::operator=(const StringT& other) {
    if (this == &other)
        return *this;
    if (IsLocked())
        CopyIntoLocked(other.c_str(), other.GetLength());
    else if (other.IsLocked())
        TakeText(other.c_str(), other.GetLength());
    else
        m_buffer = other.m_buffer;
    return *this;
}

// The count is an upper limit, as the text also ends at its first zero. Null text gives an empty
// string, and a locked string keeps its buffer.
template <class Ch, class Other>
void StringT<Ch, Other>::Assign(const Ch* text, ULONG count) {
    ULONG length = text ? TextLength(text, count) : 0;
    if (IsLocked())
        CopyIntoLocked(text, length);
    else
        TakeText(text, length);
}

template <class Ch, class Other>
void StringT<Ch, Other>::Assign(const Other* text, ULONG count) {
    ULONG length = text ? TextLength(text, count) : 0;
    RCPtr<LIBuffer> converted;
    // A zero length passes null, for which ConvertFrom hands back the shared empty buffer, so
    // converted is set in either case and the size below gives a length of 0.
    ConvertFrom(converted, length ? text : nullptr, static_cast<int>(length));
    if (IsLocked()) {
        CopyIntoLocked(static_cast<const Ch*>(converted->GetData()),
                       converted->GetSize() / sizeof(Ch) - 1);
    } else {
        m_buffer = std::move(converted);
    }
}

// Widens each byte to the character of the same value, with no UTF-8 decoding: byte 0xE9 becomes
// 0x00E9. The step through unsigned char prevents sign extension to 0xFFE9 where char is signed.
template <class Ch, class Other>
void StringT<Ch, Other>::AssignAnsi(const char* text, ULONG length) {
    length = text ? TextLength(text, length) : 0;
    RCPtr<LIBuffer> buffer = NewBuffer(length + 1);
    auto* wide = static_cast<Ch*>(buffer->GetData());
    for (ULONG i = 0; i < length; ++i)
        wide[i] = static_cast<Ch>(static_cast<unsigned char>(text[i]));
    if (IsLocked())
        CopyIntoLocked(wide, length);
    else if (length == 0)
        MakeEmpty();
    else
        m_buffer = std::move(buffer);
}

// Growing and shrinking

template <class Ch, class Other>
StringT<Ch, Other> StringT<Ch, Other>::operator+(const StringT& other) const {
    // The copy shares this string's buffer at first; the Lock inside AppendText then sees the
    // second reference and gives the result its own buffer, so this string is unchanged.
    StringT result(*this);
    result.Append(other);
    return result;
}

template <class Ch, class Other>
void StringT<Ch, Other>::Append(const StringT& other) {
    if (&other == this) {
        // The copy keeps the text readable while this string's buffer is replaced.
        const StringT copy(other);
        AppendText(copy.c_str(), copy.GetLength());
        return;
    }
    AppendText(other.c_str(), other.GetLength());
}

// The text must not depend on this string's buffer alone, which resizing may move; Append and
// InsertText see to that by copying such text first.
template <class Ch, class Other>
void StringT<Ch, Other>::AppendText(const Ch* text, ULONG added) {
    if (added == 0)
        return;
    ULONG length = GetLength();
    ULONG total = GrownCharacters(length, added);
    bool locked = IsLocked();
    if (locked) {
        // The locked capacity only grows: the holder of the Lock pointer may rely on it.
        ULONG bytes = CharacterBytes(total, sizeof(Ch));
        if (bytes > m_buffer->GetSize())
            m_buffer->SetSize(bytes);
    } else {
        // Makes the buffer private and sizes it to the final text: 3 characters and 2 added give a
        // total of 6, with the new text at index 3 and the terminator at index 5.
        Lock(total);
    }
    std::memmove(Data() + length, text, added * sizeof(Ch));
    Data()[length + added] = 0;
    // The lock taken here sized the buffer to the new length, which is known: ending it needs no
    // scan of the text for its terminator, as Unlock makes.
    if (!locked)
        m_buffer->SetUnshareable(false);
}

// A zero character adds nothing, because Insert measures the text up to its first zero.
template <class Ch, class Other>
void StringT<Ch, Other>::Append(Ch character) {
    Insert(GetLength(), &character, 1);
}

// The unit is converted alone, so the bytes of a longer UTF-8 sequence cannot be appended one by
// one to form a character.
template <class Ch, class Other>
void StringT<Ch, Other>::Append(Other character) {
    Insert(GetLength(), &character, 1);
}

// A position past the end is refused and nothing changes. In a locked string, insertion at the end
// may grow the capacity, but elsewhere the result goes through operator= and is fitted to it: with
// capacity 6, "xy" inserted at 1 in "abcd" leaves "axybc".
template <class Ch, class Other>
HRESULT StringT<Ch, Other>::Insert(ULONG position, const StringT& text) {
    ULONG length = GetLength();
    if (position > length)
        return E_INVALIDARG;
    // The temporary holds its own reference to the characters, or a copy if the text is locked, so
    // they stay readable while Append replaces the buffer.
    if (position == length)
        Append(StringT(text));
    else if (!IsLocked())
        InsertIntoNewBuffer(position, text.c_str(), text.GetLength());
    else if (position == 0)
        *this = text + *this;
    else
        *this = Left(position) + text + Mid(static_cast<int>(position));
    return S_OK;
}

// Serves both pointer overloads of Insert. Text of this character type from outside the string is
// inserted directly where possible; the rest is first copied or converted into a temporary string.
template <class Ch, class Other>
template <class Text>
HRESULT StringT<Ch, Other>::InsertText(ULONG position, const Text* text, ULONG count) {
    ULONG length = GetLength();
    if (position > length)
        return E_INVALIDARG;
    if constexpr (std::is_same_v<Text, Ch>) {
        // Compared as integers, since ordering pointers into unrelated memory has no specified
        // result. The range includes the terminator's address.
        const auto own = reinterpret_cast<std::uintptr_t>(c_str());
        const auto at = reinterpret_cast<std::uintptr_t>(text);
        const bool inOwnText = at >= own && at <= own + length * sizeof(Ch);
        if (!inOwnText && (position == length || !IsLocked())) {
            ULONG added = text ? TextLength(text, count) : 0;
            if (position == length)
                AppendText(text, added);
            else
                InsertIntoNewBuffer(position, text, added);
            return S_OK;
        }
    }
    // Reached for text of the other type, for text inside this string's own buffer, and for
    // insertion before the end of a locked string.
    StringT piece;
    piece.Assign(text, count);
    return Insert(position, piece);
}

// The text with the piece inserted, in one new buffer: its head, the piece, its tail.
template <class Ch, class Other>
void StringT<Ch, Other>::InsertIntoNewBuffer(ULONG position, const Ch* text, ULONG added) {
    if (added == 0)
        return;
    ULONG length = GetLength();
    ULONG total = GrownCharacters(length, added);
    RCPtr<LIBuffer> buffer = NewBuffer(total);
    auto* data = static_cast<Ch*>(buffer->GetData());
    // For "cd" inserted at 2 in "abef", 2 characters go to index 0, the piece to 2 and the tail of
    // 2 to 4, with the terminator at 6. The old buffer lives until the final assignment, so the
    // source may be this string's own text.
    std::memcpy(data, c_str(), position * sizeof(Ch));
    std::memcpy(data + position, text, added * sizeof(Ch));
    std::memcpy(data + position + added, c_str() + position, (length - position) * sizeof(Ch));
    data[total - 1] = 0;
    m_buffer = std::move(buffer);
}

template <class Ch, class Other>
HRESULT StringT<Ch, Other>::Insert(ULONG position, const Ch* text, ULONG count) {
    return InsertText(position, text, count);
}

template <class Ch, class Other>
HRESULT StringT<Ch, Other>::Insert(ULONG position, const Other* text, ULONG count) {
    return InsertText(position, text, count);
}

// The whole range must lie in the text, or nothing is removed; a start at the very end fails even
// for count 0. The sum is taken in 64 bits, so a huge count cannot wrap past the check.
template <class Ch, class Other>
bool StringT<Ch, Other>::Remove(ULONG start, ULONG count) {
    ULONG length = GetLength();
    if (start >= length || static_cast<ULONGLONG>(start) + count > length)
        return false;
    if (count == 0)
        return true;
    ULONG tail = length - start - count;
    if (IsLocked()) {
        // Moves the tail together with its terminator and leaves the size alone, so the locked
        // capacity stays. Removing 2 at 1 from "abcdef" moves 3 characters and the zero, giving
        // "adef".
        std::memmove(Data() + start, Data() + start + count, (tail + 1) * sizeof(Ch));
    } else if (length == count) {
        // Here start is 0, because start + count was checked against the length.
        MakeEmpty();
    } else {
        RCPtr<LIBuffer> buffer = NewBuffer(length - count + 1);
        Ch* data = static_cast<Ch*>(buffer->GetData());
        std::memcpy(data, c_str(), start * sizeof(Ch));
        std::memcpy(data + start, c_str() + start + count, tail * sizeof(Ch));
        m_buffer = std::move(buffer);
    }
    return true;
}

// A negative start counts from the end, and any part of the range before the beginning is taken
// off the count: for "abcde", Mid(-7, 4) has first = -2, leaving n = 2 from index 0, "ab". A range
// past the end is cut to it.
template <class Ch, class Other>
StringT<Ch, Other> StringT<Ch, Other>::Mid(int start, ULONG count) const {
    LONGLONG length = GetLength();
    LONGLONG first = start;
    LONGLONG n = count;
    if (first < 0) {
        first += length;
        if (first < 0) {
            n += first;
            first = 0;
        }
    }
    if (first >= length || n <= 0)
        return StringT();
    if (first + n > length)
        n = length - first;
    if (first == 0 && n == length)
        return *this; // the same text: its buffer shared, unless it is locked
    StringT result;
    result.TakeText(c_str() + first, static_cast<ULONG>(n));
    return result;
}

// With a negative start the count comes out too large and the other Mid cuts it: for "abcde",
// Mid(-2) asks for 7 characters from index 3 and gets "de". The clamp turns a start past the end
// into count 0 instead of a huge unsigned number.
template <class Ch, class Other>
StringT<Ch, Other> StringT<Ch, Other>::Mid(int start) const {
    LONGLONG count = static_cast<LONGLONG>(GetLength()) - start;
    return Mid(start, static_cast<ULONG>(std::clamp<LONGLONG>(count, 0, MAXULONG)));
}

template <class Ch, class Other>
StringT<Ch, Other> StringT<Ch, Other>::Left(ULONG count) const {
    return Mid(0, count);
}

template <class Ch, class Other>
StringT<Ch, Other> StringT<Ch, Other>::Right(ULONG count) const {
    ULONG length = GetLength();
    // The comparison comes first because length - count would wrap for a count above the length.
    return count >= length ? Mid(0, length) : Mid(static_cast<int>(length - count), count);
}

template <class Ch, class Other>
void StringT<Ch, Other>::Clear() {
    // A locked string is emptied in place, so its capacity and the Lock pointer remain.
    if (IsLocked())
        Data()[0] = 0;
    else
        MakeEmpty();
}

template <class Ch, class Other>
ULONG StringT<Ch, Other>::GetLength() const {
    // While locked, the size is a capacity and the text may end anywhere in it, hence the scan.
    // Unlocked, 8 bytes of wide text mean 8 / 2 - 1 = 3 characters.
    if (IsLocked())
        return TextLength(c_str(), LockedCapacity());
    return m_buffer->GetSize() / sizeof(Ch) - 1;
}

// Locking

template <class Ch, class Other>
Ch* StringT<Ch, Other>::Lock(ULONG count) {
    // Locks do not nest: a second call returns null and leaves the first lock in place.
    if (IsLocked())
        return nullptr;
    // The count includes the terminator; 0 keeps the present text and its size.
    ULONGLONG characters = count ? count : GetLength() + 1ull;
    ULONGLONG bytes = characters * sizeof(Ch);
    if (bytes > MAXULONG)
        ThrowException<std::runtime_error>(kLockSite);
    // Other strings may hold this buffer, so it is copied before anyone writes to it. The member
    // is replaced only once the copy exists, so a failure leaves the string as it was.
    if (m_buffer->GetReferenceCount() > 1) {
        RCPtr<LIBuffer> copy;
        try {
            copy = m_buffer->Copy(static_cast<ULONG>(bytes), 0);
        } catch (const std::bad_alloc&) {
        }
        if (!copy)
            ThrowException<std::runtime_error>(kLockSite);
        m_buffer = std::move(copy);
    } else {
        try {
            m_buffer->SetSize(static_cast<ULONG>(bytes));
        } catch (const std::bad_alloc&) {
            ThrowException<std::runtime_error>(kLockSite);
        }
    }
    // From here on copies of this string take its characters instead of sharing the buffer.
    m_buffer->SetUnshareable(true);
    // Ends the text inside the buffer even when the new size cuts it short.
    Data()[characters - 1] = 0;
    return Data();
}

// Returns 1 if there was no lock and 0 once it has ended. The size is brought back to the text
// found: after Lock(260) and 10 characters written, the buffer shrinks to 11, which makes
// GetLength right again.
template <class Ch, class Other>
LONG StringT<Ch, Other>::Unlock() {
    if (!IsLocked())
        return 1;
    ULONG length = TextLength(c_str(), LockedCapacity());
    if (length == 0) {
        MakeEmpty();
        return 0;
    }
    m_buffer->SetUnshareable(false);
    m_buffer->SetSize(CharacterBytes(length + 1ull, sizeof(Ch)));
    Data()[length] = 0; // when the holder filled the whole capacity
    return 0;
}

// Converts to the other character type, so on a narrow string the result is wide.
template <class Ch, class Other>
StringT<Other, Ch> StringT<Ch, Other>::ToNarrow() const {
    return StringT<Other, Ch>(*this);
}

// Comparison and search

template <class Ch, class Other>
bool StringT<Ch, Other>::operator==(const StringT& other) const {
    // One shared buffer means equal text, so no characters need comparing.
    if (m_buffer == other.m_buffer)
        return true;
    ULONG length = GetLength();
    return length == other.GetLength() &&
           std::char_traits<Ch>::compare(c_str(), other.c_str(), length) == 0;
}

template <class Ch, class Other>
bool StringT<Ch, Other>::operator==(const Ch* text) const {
    if (!text || !text[0])
        return IsEmpty();
    ULONG length = GetLength();
    const Ch* own = c_str();
    // A shorter text differs at its terminator, so it is not read beyond that: "ab" against "abc"
    // stops at index 2. The test after the loop rejects a longer text.
    for (ULONG i = 0; i < length; ++i)
        if (text[i] != own[i])
            return false;
    return text[length] == 0;
}

template <class Ch, class Other>
bool StringT<Ch, Other>::operator==(const Other* text) const {
    return *this == StringT(text);
}

// Orders by character value, without regard to case rules or locale: "Z" comes before "a", and a
// prefix before the longer text.
template <class Ch, class Other>
bool StringT<Ch, Other>::operator<(const StringT& other) const {
    std::basic_string_view<Ch> a(c_str(), GetLength()), b(other.c_str(), other.GetLength());
    return a.compare(b) < 0;
}

// A negative start counts as 0. Empty text is found at start itself as long as that is not past
// the end.
template <class Ch, class Other>
LONG StringT<Ch, Other>::Find(const StringT& text, int start) const {
    std::basic_string_view<Ch> view(c_str(), GetLength());
    std::size_t found = view.find(std::basic_string_view<Ch>(text.c_str(), text.GetLength()),
                                  static_cast<std::size_t>(std::max(start, 0)));
    return found == view.npos ? -1 : static_cast<LONG>(found);
}

// The result is an index from the beginning of the string, not from start; an empty set finds
// nothing.
template <class Ch, class Other>
LONG StringT<Ch, Other>::FindOneOf(const StringT& set, int start) const {
    std::basic_string_view<Ch> view(c_str(), GetLength());
    std::size_t found = view.find_first_of(std::basic_string_view<Ch>(set.c_str(), set.GetLength()),
                                           static_cast<std::size_t>(std::max(start, 0)));
    return found == view.npos ? -1 : static_cast<LONG>(found);
}

template <class Ch, class Other>
LONG StringT<Ch, Other>::ReverseFind(Ch character) const {
    std::basic_string_view<Ch> view(c_str(), GetLength());
    std::size_t found = view.rfind(character);
    return found == view.npos ? -1 : static_cast<LONG>(found);
}

// Copies with changed characters

template <class Ch, class Other>
StringT<Ch, Other> StringT<Ch, Other>::ToLower() const {
    // Filled by TakeText rather than by copying the string, which would share the buffer and let
    // the writes below change this string too.
    StringT result;
    result.TakeText(c_str(), GetLength());
    for (ULONG i = 0, n = result.GetLength(); i < n; ++i)
        if constexpr (kWide)
            result.Data()[i] = towlower(result.Data()[i]);
        else
            result.Data()[i] =
                static_cast<Ch>(std::tolower(static_cast<unsigned char>(result.Data()[i])));
    return result;
}

template <class Ch, class Other>
StringT<Ch, Other> StringT<Ch, Other>::ToUpper() const {
    StringT result;
    result.TakeText(c_str(), GetLength());
    // Empty text runs no step, so the shared empty buffer is not written. The narrow branch goes
    // through unsigned char because toupper is undefined for negative values other than EOF.
    for (ULONG i = 0, n = result.GetLength(); i < n; ++i) {
        Ch& c = result.Data()[i];
        if constexpr (kWide)
            c = towupper(c);
        else
            c = static_cast<Ch>(std::toupper(static_cast<unsigned char>(c)));
    }
    return result;
}

// A zero replacement is refused, since it would end the text early while the buffer size still
// gave the old length.
template <class Ch, class Other>
void StringT<Ch, Other>::ReplaceChars(const Ch* set, Ch replacement) {
    if (replacement == 0 || !set || !set[0])
        return;
    std::basic_string_view<Ch> members(set);
    ULONG length = GetLength();
    std::basic_string_view<Ch> view(c_str(), length);
    // Leaves before any copy is made, so a string with nothing to replace goes on sharing its
    // buffer.
    if (view.find_first_of(members) == view.npos)
        return;
    if (!IsLocked() && m_buffer->GetReferenceCount() > 1)
        TakeText(c_str(), length);
    // Fetched only now, because TakeText may have replaced the buffer; the view above must not be
    // used after that.
    Ch* data = Data();
    for (ULONG i = 0; i < length; ++i)
        if (members.find(data[i]) != members.npos)
            data[i] = replacement;
}

template <class Ch, class Other>
StringT<Ch, Other> StringT<Ch, Other>::TrimLeft(const StringT& set) const {
    std::basic_string_view<Ch> view(c_str(), GetLength());
    std::size_t first =
        view.find_first_not_of(std::basic_string_view<Ch>(set.c_str(), set.GetLength()));
    // Text made up entirely of set members gives an empty string; with nothing to trim, Mid shares
    // the buffer of an unlocked string.
    return first == view.npos ? StringT() : Mid(static_cast<int>(first));
}

template <class Ch, class Other>
StringT<Ch, Other> StringT<Ch, Other>::TrimRight(const StringT& set) const {
    std::basic_string_view<Ch> view(c_str(), GetLength());
    std::size_t last =
        view.find_last_not_of(std::basic_string_view<Ch>(set.c_str(), set.GetLength()));
    // The index of the last character kept becomes a count: in "ab  " it is 1, so Left takes 2.
    return last == view.npos ? StringT() : Left(static_cast<ULONG>(last + 1));
}

template <class Ch, class Other>
StringT<Ch, Other> StringT<Ch, Other>::TrimLeft() const {
    return TrimLeft(StringT(kBlanks<Ch>));
}

template <class Ch, class Other>
StringT<Ch, Other> StringT<Ch, Other>::TrimRight() const {
    return TrimRight(StringT(kBlanks<Ch>));
}

template <class Ch, class Other>
StringT<Ch, Other> StringT<Ch, Other>::Trim() const {
    return TrimLeft().TrimRight();
}

// Formatting and reading numbers

template <class Ch, class Other>
StringT<Ch, Other> StringT<Ch, Other>::Format(const WCHAR* format, ...) {
    // Most results are short: they are written in a small buffer, and only one that does not fit
    // there (or fails) is written again in the full one, whose frame is apart.
    constexpr std::size_t kShortCapacity = 128;
    WCHAR text[kShortCapacity];
    va_list args;
    va_start(args, format);
    va_list again;
    // The first formatting call uses up args, so the second pass needs its own copy.
    va_copy(again, args);
    errno = 0;
    const int written = _vsnwprintf_s(text, kShortCapacity, _TRUNCATE, format, args);
    va_end(args);
    if (written >= 0) {
        va_end(again);
        // The text is wide for both string types; the narrow one converts it to UTF-8 here.
        return StringT(text);
    }
    StringT result;
    const bool valid = FormatInFull(result, format, again);
    // Ended before the check, because the throw would skip it.
    va_end(again);
    if (!valid)
        ThrowException<std::invalid_argument>(kWide ? kFormatSite<WCHAR> : kFormatSite<char>,
                                              "Invalid Format");
    return result;
}

// Narrow text is widened first, as the runtime function takes wide text; the temporary lasts until
// the call returns. Text that does not begin with a number gives 0.
template <class Ch, class Other>
int StringT<Ch, Other>::ToInt() const {
    if constexpr (kWide)
        return _wtoi(c_str());
    else
        return _wtoi(StringT<Other, Ch>(*this).c_str());
}

template <class Ch, class Other>
double StringT<Ch, Other>::ToFloat() const {
    if constexpr (kWide)
        return _wtof(c_str());
    else
        return _wtof(StringT<Other, Ch>(*this).c_str());
}

// Splitting

template <class Ch, class Other>
ULONG StringT<Ch, Other>::Tokenize(StringArrayT<Ch, Other>& out, const StringT& delimiters) const {
    std::basic_string_view<Ch> text(c_str(), GetLength());
    std::basic_string_view<Ch> set(delimiters.c_str(), delimiters.GetLength());
    // Without a delimiter the result is one element holding the whole text, so an empty string
    // also gives a count of 1.
    if (text.find_first_of(set) == text.npos) {
        out.SetCount(1);
        out.GetAt(0) = *this;
        return 1;
    }
    out.SetCount(0);
    std::size_t position = 0;
    // Adjacent delimiters give an empty piece, but a delimiter at the very end adds none after it:
    // "a,,b," split at commas gives "a", "" and "b".
    while (position < text.size()) {
        std::size_t delimiter = text.find_first_of(set, position);
        if (delimiter == text.npos) {
            out.AppendItem(Mid(static_cast<int>(position)));
            break;
        }
        StringT piece;
        if (delimiter == position)
            piece = StringT();
        else
            piece.TakeText(c_str() + position, static_cast<ULONG>(delimiter - position));
        out.AppendItem(piece);
        position = delimiter + 1;
    }
    return out.GetCount();
}

template <class Ch, class Other>
StringArrayT<Ch, Other> StringT<Ch, Other>::Split(const StringT& delimiters) const {
    StringArrayT<Ch, Other> pieces;
    Tokenize(pieces, delimiters);
    return pieces;
}

// The string is never deleted, so the reference stays usable in destructors that run at exit.
const StringT<WCHAR, char>& GetEmptyString() {
    static const StringT<WCHAR, char>* empty = new StringT<WCHAR, char>();
    return *empty;
}

namespace {

// The empty strings exist from start-up, so that no later empty string allocates.
[[maybe_unused]] const bool g_emptyStringsReady = (GetEmptyString(), StringT<char, WCHAR>(), true);

} // namespace

// The member bodies are in this source file, so another pair of character types would need its own
// instantiation here.
template class StringT<WCHAR, char>;
template class StringT<char, WCHAR>;

} // namespace VX
