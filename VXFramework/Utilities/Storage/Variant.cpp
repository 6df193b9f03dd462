/*
 * One value of changing type is kept in a fixed layout: scalars lie inside the 8-byte data field,
 * external data is a borrowed pointer, and bytes, strings and lists are heap copies that the value
 * owns. The type code decides how the field is read and whether it is freed. Setters therefore
 * clear first, store data and size next and write the type last, so a failed copy leaves an empty
 * value. Readings convert from whatever type is held, and the ordering also works between
 * different types.
 */
#include "VXFramework/Utilities/Storage/Variant.h"

#include "VXFramework/Utilities/Storage/RecordBlock.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace VX {

// The layout that the outside library and the ASIO driver's builds read.
static_assert(std::endian::native == std::endian::little, "values and records are little-endian");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(Variant, m_data) == 8);
#if UINTPTR_MAX == UINT64_MAX
// The size fills 16 to 23, the 4-byte type follows at 24, and padding brings 28 up to 32.
static_assert(offsetof(Variant, m_size) == 16 && offsetof(Variant, m_type) == 24);
static_assert(sizeof(Variant) == 32);
#else
// Here the size takes only 4 bytes, so the type sits at 16 + 4 = 20 and ends at 24 without
// padding.
static_assert(offsetof(Variant, m_size) == 16 && offsetof(Variant, m_type) == 20);
static_assert(sizeof(Variant) == 24);
#endif
#pragma GCC diagnostic pop

namespace {

// The range tests rely on the order of the type codes: empty, scalars, external types, owned
// types. A new code placed in the wrong run would make Clear leak its data or free memory the
// value does not own.
bool IsOwned(std::int32_t type) {
    return type >= VariantType::Bytes && type <= VariantType::List;
}

bool IsScalar(std::int32_t type) {
    return type >= VariantType::Bool && type <= VariantType::Double;
}

// The scalar sizes that Set accepts, by type.
std::size_t ScalarSize(std::int32_t type) {
    switch (type) {
    case VariantType::Bool:
        return 1;
    case VariantType::Int32:
    case VariantType::Float:
        return 4;
    // Int64 and Double end up here; both callers pass scalar types only.
    default:
        return 8;
    }
}

// Rounds half away from zero (x - 0.5 or x + 0.5 truncated) into I, saturating at I's limits;
// NaN reads 0.
template <class I>
I RoundToInteger(double x) {
    // Tested first because converting NaN to an integer is undefined.
    if (std::isnan(x))
        return 0;
    // 2.5 gives trunc(3.0) = 3, -2.5 gives -3, and -0.4 gives trunc(-0.9) = 0.
    double rounded = x < 0 ? std::trunc(x - 0.5) : std::trunc(x + 0.5);
    constexpr double kLow = static_cast<double>(std::numeric_limits<I>::min()); // -2^(n-1)
    // The upper bound is taken from the minimum because the largest 64-bit integer has no exact
    // double. For 32 bits it is 2147483648: 2147483647.4 still converts, while 2147483647.5 rounds
    // up to the bound and saturates.
    if (rounded >= -kLow)
        return std::numeric_limits<I>::max();
    if (rounded < kLow)
        return std::numeric_limits<I>::min();
    return static_cast<I>(rounded);
}

// The first n bytes of the data as a little-endian integer; bytes beyond its size count as 0.
std::uint64_t LeadingBytes(const void* data, std::size_t size, std::size_t n) {
    std::uint64_t value = 0;
    // Short data leaves the upper bytes 0: the two bytes 01 02 read as 0x0201 = 513.
    if (data)
        std::memcpy(&value, data, std::min(size, n));
    return value;
}

// The length of a String value's text (size minus its NUL).
std::size_t TextLength(std::size_t size) {
    return size ? size - 1 : 0;
}

// A borrowed view into a Variant, valid only while that value stays unchanged.
struct ByteRun {
    const BYTE* bytes;
    std::size_t size;
};

// A value taken as bytes for comparisons across types: a scalar as its 8 data bytes, data as
// its bytes.
ByteRun RunOf(const Variant& v) {
    if (v.m_type >= VariantType::ExternalBytes && v.m_type <= VariantType::List)
        return {static_cast<const BYTE*>(v.m_data.pointer), v.m_size};
    // All 8 bytes take part even for narrower scalars. The setters zero the field before storing,
    // so Int32 5 is 05 followed by seven zero bytes and no leftovers disturb the comparison.
    return {v.m_data.bytes, sizeof v.m_data};
}

// Equal-length byte runs compared unsigned; null runs are empty.
int CompareBytes(const void* a, const void* b, std::size_t size) {
    // memcmp must not get null pointers even for size 0, and empty data is stored as null.
    return size ? std::memcmp(a, b, size) : 0;
}

} // namespace

Variant::Variant() {
    Zero();
}

// The empty state is set up first because Assign clears its target and would otherwise free a
// garbage pointer.
Variant::Variant(const Variant& other) : Variant() {
    Assign(other);
}

Variant& Variant::operator=(const Variant& other) {
    Assign(other);
    return *this;
}

Variant::~Variant() {
    if (IsOwned(m_type))
        FreeData(m_data.pointer);
    Zero();
}

void Variant::Zero() {
    m_data.int64 = 0;
    m_size = 0;
    m_type = VariantType::Empty;
}

void Variant::Clear() {
    if (IsOwned(m_type))
        FreeData(m_data.pointer);
    Zero();
}

void* Variant::AllocateData(std::size_t size) {
    return new BYTE[size];
}

// Must stay the counterpart of AllocateData: the cast restores the BYTE array type that new[] was
// used with.
void Variant::FreeData(void* data) {
    delete[] static_cast<BYTE*>(data);
}

// Overwrites the pointer without freeing it, so the caller must have cleared the value. It leaves
// the type alone; the caller sets that only on true. Size 0 succeeds with a null pointer, which
// makes an empty Bytes or List value distinct from an Empty one.
bool Variant::CopyIntoOwned(const void* bytes, std::size_t size) {
    if (size == 0)
        return true; // no storage for no bytes
    if (!bytes)
        return false;
    void* data = AllocateData(size);
    if (!data)
        return false;
    std::memcpy(data, bytes, size);
    m_data.pointer = data;
    m_size = size;
    return true;
}

std::int32_t Variant::Set(std::int32_t type, const void* bytes, std::size_t size) {
    // The old data is gone before the new is read, so bytes must not point into this same value;
    // SetBytes and SetString share this condition.
    Clear();
    // Bytes to read but nothing to read them from: the value stays empty.
    if (!bytes && size > 0)
        return m_type;
    switch (type) {
    case VariantType::Bool:
    case VariantType::Int32:
    case VariantType::Int64:
    case VariantType::Float:
    case VariantType::Double:
        // The size must fit exactly: 8 bytes offered as Int32 leave the value empty. A null
        // pointer with size 0 is turned away here too, before the copy.
        if (size != ScalarSize(type))
            return VariantType::Empty;
        std::memcpy(m_data.bytes, bytes, size);
        m_type = type;
        break;
    case VariantType::String: {
        // At most size bytes, up to the first NUL; the copy is always terminated.
        const char* text = static_cast<const char*>(bytes);
        std::size_t length = 0;
        // The bytes "ab", NUL, "c" with size 4 stop at length 2 and are stored with size 3. A null
        // pointer with size 0 gives an empty String of size 1, whereas SetString with null stays
        // Empty.
        while (text && length < size && text[length] != 0)
            ++length;
        char* data = static_cast<char*>(AllocateData(length + 1));
        if (!data)
            return VariantType::Empty;
        if (length)
            std::memcpy(data, text, length);
        data[length] = 0;
        m_data.pointer = data;
        m_size = length + 1;
        m_type = VariantType::String;
        break;
    }
    case VariantType::ExternalBytes:
    case VariantType::ExternalBlock:
    case VariantType::Bytes:
        // External types are copied as well, so the result is an owned Bytes value and the
        // returned code differs from the one asked for.
        SetBytes(bytes, size);
        break;
    case VariantType::List:
        if (CopyIntoOwned(bytes, size))
            m_type = VariantType::List;
        break;
    default:
        break;
    }
    return m_type;
}

void Variant::SetBytes(const void* bytes, std::size_t size) {
    Clear();
    if (CopyIntoOwned(bytes, size))
        m_type = VariantType::Bytes;
}

std::int32_t Variant::SetString(const char* text) {
    Clear();
    if (!text)
        return m_type; // no text: the value stays empty
    // The terminator counts in the stored size: "abc" is held with size 4 and "" with size 1.
    if (CopyIntoOwned(text, std::strlen(text) + 1))
        m_type = VariantType::String;
    return m_type;
}

void Variant::SetInt(std::int32_t value) {
    Clear();
    m_data.int32 = value;
    m_type = VariantType::Int32;
}

void Variant::SetDouble(double value) {
    Clear();
    m_data.real64 = value;
    m_type = VariantType::Double;
}

std::int32_t Variant::Assign(const Variant& source) {
    // Without this test, Clear would destroy the source before it is copied.
    if (&source == this)
        return m_type;
    Clear();
    if (IsOwned(source.m_type)) {
        if (CopyIntoOwned(source.m_data.pointer, source.m_size))
            m_type = source.m_type;
    } else if (source.m_type > VariantType::Empty && source.m_type <= VariantType::ExternalBlock) {
        // Scalars by value; external data by its pointer.
        m_data = source.m_data;
        // Both values now refer to the same external memory, which neither frees; it has to
        // outlive them both.
        m_size = source.m_size;
        m_type = source.m_type;
    }
    return m_type;
}

// Readings

bool Variant::GetBool() const {
    switch (m_type) {
    case VariantType::Bool:
        return m_data.boolean != 0;
    case VariantType::Int32:
        return m_data.int32 != 0;
    case VariantType::Int64:
        return m_data.int64 != 0;
    case VariantType::Float:
        return m_data.real32 != 0.0f; // NaN counts as true
    case VariantType::Double:
        return m_data.real64 != 0.0;
    case VariantType::ExternalBytes:
    case VariantType::ExternalBlock:
        // Only the pointer counts here, so external data of size 0 is still true.
        return m_data.pointer != nullptr;
    case VariantType::Bytes:
    case VariantType::List:
        return m_size != 0;
    case VariantType::String:
        // Size 1 is the terminator alone. The text is not interpreted: "" is false, but "0" is
        // true.
        return m_size > 1;
    default:
        return false;
    }
}

std::int32_t Variant::GetInt() const {
    switch (m_type) {
    case VariantType::Bool:
        return m_data.boolean;
    case VariantType::Int32:
        return m_data.int32;
    case VariantType::Int64:
        // Keeps the low 32 bits instead of saturating: an Int64 of 4294967297 reads 1, while a
        // Double of that amount reads 2147483647.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(m_data.int64));
    case VariantType::Float:
        return RoundToInteger<std::int32_t>(m_data.real32);
    case VariantType::Double:
        return RoundToInteger<std::int32_t>(m_data.real64);
    case VariantType::ExternalBytes:
    case VariantType::ExternalBlock:
    case VariantType::Bytes:
        return static_cast<std::int32_t>(
            static_cast<std::uint32_t>(LeadingBytes(m_data.pointer, m_size, 4)));
    case VariantType::String:
        // A string reads as its length, not as a number written in it: "42" gives 2.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(TextLength(m_size)));
    default:
        return 0;
    }
}

std::int64_t Variant::GetInt64() const {
    switch (m_type) {
    case VariantType::Bool:
        return m_data.boolean;
    case VariantType::Int32:
        return m_data.int32;
    case VariantType::Int64:
        return m_data.int64;
    case VariantType::Float:
        return RoundToInteger<std::int64_t>(m_data.real32);
    case VariantType::Double:
        return RoundToInteger<std::int64_t>(m_data.real64);
    case VariantType::ExternalBytes:
    case VariantType::ExternalBlock:
    case VariantType::Bytes:
        // Up to 8 bytes count here, against 4 in GetInt, so longer data can give different numbers
        // in the two readings.
        return static_cast<std::int64_t>(LeadingBytes(m_data.pointer, m_size, 8));
    case VariantType::String:
        return static_cast<std::int64_t>(TextLength(m_size));
    default:
        return 0;
    }
}

float Variant::GetFloat() const {
    switch (m_type) {
    case VariantType::Bool:
        return m_data.boolean;
    case VariantType::Int32:
        return static_cast<float>(m_data.int32);
    case VariantType::Int64:
        return static_cast<float>(m_data.int64);
    case VariantType::Float:
        return m_data.real32;
    case VariantType::Double:
        return static_cast<float>(m_data.real64);
    case VariantType::ExternalBytes:
    case VariantType::ExternalBlock:
    case VariantType::Bytes:
    case VariantType::String:
        // This goes through the 32-bit reading, GetDouble through the 64-bit one. The bytes 00 00
        // 00 00 01 00 00 00 thus read 0 as float but 4294967296 as double.
        return static_cast<float>(GetInt()); // through the table: a derived reading applies
    default:
        return 0;
    }
}

double Variant::GetDouble() const {
    switch (m_type) {
    case VariantType::Bool:
        return m_data.boolean;
    case VariantType::Int32:
        return m_data.int32;
    case VariantType::Int64:
        return static_cast<double>(m_data.int64);
    case VariantType::Float:
        return m_data.real32;
    case VariantType::Double:
        return m_data.real64;
    case VariantType::ExternalBytes:
    case VariantType::ExternalBlock:
    case VariantType::Bytes:
    case VariantType::String:
        return static_cast<double>(GetInt64()); // through the table: a derived reading applies
    default:
        return 0;
    }
}

const void* Variant::GetData(std::size_t& size) const {
    // The pointer leads into the value itself, so the next change or the destruction of the value
    // ends its use.
    if (IsScalar(m_type)) {
        size = ScalarSize(m_type);
        return m_data.bytes;
    }
    if (m_type >= VariantType::ExternalBytes && m_type <= VariantType::List) {
        size = m_size;
        return m_data.pointer;
    }
    size = 0;
    return nullptr;
}

const void* Variant::GetItems(std::size_t& count) const {
    switch (m_type) {
    case VariantType::Bool:
    case VariantType::Int32:
    case VariantType::Int64:
    case VariantType::Float:
    case VariantType::Double:
        count = 1;
        return m_data.bytes;
    case VariantType::ExternalBytes:
    case VariantType::Bytes:
    case VariantType::String:
        count = m_size;
        return m_data.pointer;
    // ExternalBlock and List give no items, although GetData does hand out their bytes. For a
    // scalar the two also differ: an Int32 has size 4 there but count 1 here.
    default:
        count = 0;
        return nullptr;
    }
}

const char* Variant::GetString() const {
    // Bytes are refused because nothing guarantees a terminator behind them.
    return m_type == VariantType::String ? static_cast<const char*>(m_data.pointer) : nullptr;
}

// Comparisons

bool Variant::operator==(const Variant& other) const {
    // No conversion takes place: Int32 1 and Double 1.0 are unequal, although operator< puts
    // neither before the other.
    if (m_type != other.m_type)
        return false;
    switch (m_type) {
    case VariantType::Empty:
        return true;
    case VariantType::Bool:
        return m_data.boolean == other.m_data.boolean;
    case VariantType::Int32:
        return m_data.int32 == other.m_data.int32;
    case VariantType::Int64:
        return m_data.int64 == other.m_data.int64;
    case VariantType::Float:
        return m_data.real32 == other.m_data.real32;
    case VariantType::Double:
        return m_data.real64 == other.m_data.real64;
    case VariantType::ExternalBytes:
    case VariantType::ExternalBlock:
        // External data is equal by address and size; the same contents at two addresses are
        // unequal.
        return m_data.pointer == other.m_data.pointer && m_size == other.m_size;
    case VariantType::Bytes:
    case VariantType::String:
    case VariantType::List:
        // Comparing sizes first keeps the byte comparison within both buffers.
        return m_size == other.m_size &&
               CompareBytes(m_data.pointer, other.m_data.pointer, m_size) == 0;
    default: // a type code that no setter makes: equal fields
        return m_size == other.m_size &&
               std::memcmp(m_data.bytes, other.m_data.bytes, sizeof m_data) == 0;
    }
}

bool Variant::operator<(const Variant& other) const {
    const Variant& a = *this;
    const Variant& b = other;
    if (a.m_type == b.m_type) {
        switch (a.m_type) {
        case VariantType::Bool:
            return a.m_data.boolean < b.m_data.boolean;
        case VariantType::Int32:
            return a.m_data.int32 < b.m_data.int32;
        case VariantType::Int64:
            return a.m_data.int64 < b.m_data.int64;
        case VariantType::Float:
            return a.m_data.real32 < b.m_data.real32;
        case VariantType::Double:
            return a.m_data.real64 < b.m_data.real64;
        case VariantType::ExternalBytes:
        case VariantType::ExternalBlock:
            // By size, then by address: an order, not only a test.
            if (a.m_size != b.m_size)
                return a.m_size < b.m_size;
            // std::less orders unrelated pointers consistently, which the plain < operator does
            // not promise.
            return std::less<const void*>()(a.m_data.pointer, b.m_data.pointer);
        case VariantType::Bytes:
            if (a.m_size != b.m_size)
                return a.m_size < b.m_size;
            return CompareBytes(a.m_data.pointer, b.m_data.pointer, a.m_size) < 0;
        case VariantType::String: {
            // Length goes before content, so "b" sorts before "aa"; this is no alphabetical order.
            if (a.m_size != b.m_size)
                return a.m_size < b.m_size;
            // Characters compare as signed: byte 0xE9 is -23 and sorts before "A" (65). Bytes
            // values compare unsigned, where it would come after.
            auto* x = static_cast<const signed char*>(a.m_data.pointer);
            auto* y = static_cast<const signed char*>(b.m_data.pointer);
            for (std::size_t i = 0; i < a.m_size; ++i)
                if (x[i] != y[i])
                    return x[i] < y[i];
            return false;
        }
        case VariantType::List:
            return Records::ListLess(a, b);
        default:
            return false;
        }
    }
    // An empty value sorts before every other value.
    if (a.m_type == VariantType::Empty || b.m_type == VariantType::Empty)
        return a.m_type < b.m_type;
    // Both sides go through double, so large Int64 values lose digits: 9007199254740993 and the
    // Double 9007199254740992 rank as equivalent.
    if (IsScalar(a.m_type) && IsScalar(b.m_type))
        return a.GetDouble() < b.GetDouble();
    // At least one side is data here. Int32 7 against the String "abc" compares 8 bytes with 4, so
    // the string sorts first. External data against owned data is compared by content, not by
    // address.
    ByteRun x = RunOf(a);
    ByteRun y = RunOf(b);
    if (x.size != y.size)
        return x.size < y.size;
    return CompareBytes(x.bytes, y.bytes, x.size) < 0;
}

} // namespace VX
