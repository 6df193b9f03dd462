// The parameter lists built on the serialized list form of Variant. A List value's data is a
// block of records laid back to back, one per element, all integers little-endian:
//   u32 record size (12 + payload), u32 reserved (0), u32 element type, payload
// where the payload is the element's bytes as Variant::GetData gives them (lists nest). The three
// list classes give the elements their parameter meaning; each element is itself a list:
//   ParamValues       [value, Int32 parameter ID, key]   (an Empty key: the whole parameter)
//   ParamDescriptors  [Int32 parameter ID, key]
//   ParamRanges       [Int32 first ID, Int32 count]
// The byte layout is shared with the outside device-control library and the ASIO driver.
#pragma once

#include "VXFramework/Utilities/Storage/Variant.h"
#include "platform/base/Status.h"

namespace VX {

// Results of the list readers and builders besides 0.
constexpr LONG kParamListNotAList = -4;   // not a list, no such element, or no array to build from
constexpr LONG kParamListBadElement = -7; // an element that is not a list of the required records

// The range of IDs first .. first + count - 1.
struct ParamRange {
    std::int32_t first;
    std::int32_t count;
};

// A parameter, or one part of it, as the outside library receives it: the ID in the first 4
// bytes, the key Variant from byte 8.
struct ParamDescriptor {
    std::int32_t id = -1;
    Variant key;
};

struct ParamValue {
    ParamValue() = default;
    ParamValue(std::int32_t id, const Variant& key, const Variant& value)
        : id(id), key(key), value(value) {}

    std::int32_t id = -1;
    Variant key;
    Variant value; // destroyed before the key
};

class ParamValues : public Variant {
public:
    ParamValues() = default;
    // A deep copy of any value.
    explicit ParamValues(const Variant& list) : Variant(list) {}

    // One element per entry, in order: 0, or -4 (list unchanged) for no array or a count of 0.
    LONG SetValues(const ParamValue* values, ULONG count);
    // The list of the one element [value, ID, key]; 0.
    LONG SetValue(const ParamDescriptor& descriptor, const Variant& value);
    // Element index: 0; -4 (value empty, ID -1) when there is no such element; -7 (value empty,
    // ID -1, key unchanged) when the element is malformed.
    LONG GetParamValue(ULONG index, Variant& value, std::int32_t& id, Variant& key) const;
    // Inserts or replaces the value of (ID, key), keeping the list ordered by ID compared
    // unsigned, then by key: 0; 1 when the same value is held already; a reader's negative
    // result (list unchanged) when an element cannot be read.
    LONG SetParamValue(const ParamDescriptor& descriptor, const Variant& value);
};

class ParamDescriptors : public Variant {
public:
    ParamDescriptors() = default;
    explicit ParamDescriptors(const Variant& list) : Variant(list) {}
    // Every ID of the range, in order, each with an Empty key.
    explicit ParamDescriptors(const ParamRange& range);

    LONG SetDescriptors(const ParamDescriptor* descriptors, ULONG count);
    // Element index: 0; -4 or -7 with the ID -1 and the key empty.
    LONG GetDescriptor(ULONG index, std::int32_t& id, Variant& key) const;
};

class ParamRanges : public Variant {
public:
    ParamRanges() = default;
    explicit ParamRanges(const Variant& list) : Variant(list) {}

    LONG SetRanges(const ParamRange* ranges, ULONG count);
    // Element index: 0; -4 with the range {-1, 0}; -7 with the range unchanged.
    LONG GetRange(ULONG index, ParamRange& range) const;
};

// out := the descriptors [Int32 ID, Empty key] of every ID of every range, ranges in list order
// and IDs ascending, written in one piece; 0.
LONG ExpandParamIDRanges(Variant& out, const ParamRanges& ranges);

// out := the element of one record: 0, or E_FAIL (out unchanged) when fewer than 12 bytes are
// available, the size field is beyond them or below 12, the reserved field is not 0, the type
// is 11 or more, a 12-byte record is neither Empty nor List, or an Empty record has a payload.
HRESULT ParseVariantRecord(Variant& out, const void* record, std::size_t available);

} // namespace VX
