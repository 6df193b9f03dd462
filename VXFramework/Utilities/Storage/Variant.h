// Variant: the framework's tagged value. One object holds nothing, a boolean, a 32- or 64-bit
// integer, a float, a double, a byte buffer, an 8-bit string or a serialized list of further
// values (the record lists of ParamLists.h). Variants are handed by pointer to the outside
// device-control library and to the ASIO driver's copy of this code, so the fields and the order
// of the virtual operations are an interface:
// - the virtual-table pointer, then 8 data bytes (the value for types 1-5, a pointer for 6-10),
//   a pointer-width byte count (types 6-10) and the 32-bit type code;
// - types above 7 own their data, which is obtained and released only through the object's own
//   AllocateData and FreeData, so a derived class can keep it elsewhere (VariantEx);
// - types 6 and 7 point at data held by someone else; only code that fills the fields directly
//   makes them, and nothing frees them.
// The empty state is all three value fields zero. Variants are not locked.
#pragma once

#include "platform/base/Types.h"

#include <cstddef>
#include <cstdint>

namespace VX {

// The type codes; their numbers are part of the interface.
struct VariantType {
    enum : std::int32_t {
        Empty = 0,
        Bool = 1,
        Int32 = 2,
        Int64 = 3,
        Float = 4,
        Double = 5,
        ExternalBytes = 6,
        ExternalBlock = 7,
        Bytes = 8,
        String = 9,
        List = 10,
    };
};

// The 8 data bytes: a scalar in its first bytes (the rest zero), or a pointer to the data.
union VariantData {
    BYTE bytes[8];
    BYTE boolean;
    std::int32_t int32;
    std::int64_t int64;
    float real32;
    double real64;
    void* pointer;
};

class Variant {
public:
    Variant();
    // An empty value followed by Assign.
    Variant(const Variant& other);
    Variant& operator=(const Variant& other);
    // Slot 0. Releases owned data and zeroes the value.
    virtual ~Variant();

    // Readings (slots 1-5); integers from floating-point values round half away from zero and
    // saturate, NaN reading 0.
    virtual bool GetBool() const;
    virtual std::int32_t GetInt() const;
    virtual std::int64_t GetInt64() const;
    virtual float GetFloat() const;
    virtual double GetDouble() const;
    // Slot 6: the value's bytes and their count.
    virtual const void* GetData(std::size_t& size) const;
    // Slot 7: the value as items and their count (null for blocks and lists).
    virtual const void* GetItems(std::size_t& count) const;
    // Slot 8: the text of a String value, null for every other type.
    virtual const char* GetString() const;
    // Slots 9 and 10: storage for owned data.
    virtual void* AllocateData(std::size_t size);
    virtual void FreeData(void* data);

    std::int32_t GetType() const { return m_type; }

    // Releases owned data through FreeData and zeroes the value.
    void Clear();
    // Sets a value of the given type from its bytes and returns the type now held; a type outside
    // 1..10, a scalar of the wrong size or a null pointer with a size above 0 leaves the value
    // empty (result 0). External types become owned Bytes; String takes at most size bytes up to
    // the first NUL and terminates them.
    std::int32_t Set(std::int32_t type, const void* bytes, std::size_t size);
    // A private copy of size bytes, type Bytes; empty for a null pointer with a size above 0.
    void SetBytes(const void* bytes, std::size_t size);
    // A private copy of a NUL-terminated text with its NUL, type String; returns String, or
    // Empty (the value empty) for a null text.
    std::int32_t SetString(const char* text);
    void SetInt(std::int32_t value);
    void SetDouble(double value);
    // Deep copy (external types copy their pointer); returns the type now held, Empty when no
    // storage was obtained.
    std::int32_t Assign(const Variant& source);

    bool operator==(const Variant& other) const;
    bool operator!=(const Variant& other) const { return !(*this == other); }
    // A strict order: by value within a type, empty before everything, scalars of different
    // types by their double readings, everything else by its bytes.
    bool operator<(const Variant& other) const;

    // Serialized lists (ParamLists.cpp).
    // Makes this value a list of the given elements; returns List.
    std::int32_t SetElements(const Variant* elements, ULONG count);
    std::int32_t SetElementsFromPointers(const Variant* const* elements, ULONG count);
    // The number of records of a list; 0 for any other type.
    ULONG GetElementCount() const;
    // A copy of the element at index: 0, or -1 with out empty when there is no such element or
    // its record is malformed.
    LONG GetElement(ULONG index, Variant& out) const;
    // This value := the element of one record: 0, or E_FAIL (value unchanged) for a malformed
    // record.
    HRESULT SetFromRecord(const void* record, std::size_t available);

    // The fields, in their interface order. Code that hands data by reference fills them directly
    // (type ExternalBytes or ExternalBlock).
    alignas(8) VariantData m_data;
    std::size_t m_size;
    std::int32_t m_type;

private:
    // Copies size bytes into new owned storage; false (value left empty) when none was obtained.
    bool CopyIntoOwned(const void* bytes, std::size_t size);
    void Zero();
};

} // namespace VX
