/*
 * Builds and reads the lists of parameter values, descriptors and ID ranges on top of the record
 * functions. The setters replace the whole list, handing over each element's fields in record
 * order. The getters let GetElementRecords find and check the fields and only then parse them.
 * SetParamValue reads the elements into copies, changes or adds one and writes the list anew;
 * ExpandParamIDRanges likewise reads its ranges first, then fills a block of known size.
 */
#include "VXFramework/ObjectBase/Exception.h"
#include "VXFramework/Utilities/Storage/ParamLists.h"
#include "VXFramework/Utilities/Storage/RecordBlock.h"

#include <vector>

namespace VX {

using namespace Records;

namespace {

// The fields of one ParamValues element, in record order.
struct ValueFields {
    const Variant* value;
    std::int32_t id;
    const Variant* key;

    Source Field(ULONG j) const {
        return j == 0 ? SourceOf(*value) : j == 1 ? SourceOf(id) : SourceOf(*key);
    }
};

template <class FieldsOf>
std::int32_t WriteValues(Variant& list, ULONG count, FieldsOf fieldsOf) {
    return WriteElementLists(list, count, 3,
                             [&](ULONG i, ULONG j) { return fieldsOf(i).Field(j); });
}

// Whether an element goes before (ID, key): IDs compared unsigned, then keys.
bool SortsBefore(const ParamValue& element, const ParamDescriptor& descriptor) {
    // Unsigned, so ID -1 counts as 4294967295 and goes after ID 5.
    auto id = static_cast<std::uint32_t>(element.id);
    auto other = static_cast<std::uint32_t>(descriptor.id);
    return id < other || (id == other && element.key < descriptor.key);
}

} // namespace

LONG ParamValues::SetValues(const ParamValue* values, ULONG count) {
    if (!values || count == 0)
        return kParamListNotAList;
    WriteValues(*this, count, [&](ULONG i) {
        return ValueFields{&values[i].value, values[i].id, &values[i].key};
    });
    return S_OK;
}

LONG ParamValues::SetValue(const ParamDescriptor& descriptor, const Variant& value) {
    WriteValues(*this, 1, [&](ULONG) {
        return ValueFields{&value, descriptor.id, &descriptor.key};
    });
    return S_OK;
}

LONG ParamValues::GetParamValue(ULONG index, Variant& value, std::int32_t& id, Variant& key) const {
    value.Clear();
    id = -1;
    RecordRef records[3];
    LONG result = GetElementRecords(*this, index, records, 3);
    if (result < 0)
        return result;
    ParseVariantRecord(value, records[0].start, records[0].available);
    id = ReadInt(records[1]);
    ParseVariantRecord(key, records[2].start, records[2].available);
    return S_OK;
}

LONG ParamValues::SetParamValue(const ParamDescriptor& descriptor, const Variant& value) {
    // A value that is not a list counts 0 elements and becomes a list of one.
    ULONG count = GetElementCount();
    std::vector<ParamValue> elements(count);
    for (ULONG i = 0; i < count; ++i) {
        ParamValue& e = elements[i];
        // Reading stops at the first bad element, before anything is written. CountRecords counts
        // a malformed last record too, so it is reported here and not silently dropped by the
        // rewrite.
        LONG result = GetParamValue(i, e.value, e.id, e.key);
        if (result < 0)
            return result;
    }
    // The element of (ID, key) takes the value; a list that holds it twice changes the first.
    for (ULONG i = 0; i < count; ++i) {
        if (elements[i].id == descriptor.id && elements[i].key == descriptor.key) {
            if (elements[i].value == value)
                return 1;
            elements[i].value.Assign(value);
            // The order stays as it was, since neither ID nor key changes. The count is at least 1
            // here, so SetValues does not refuse it.
            return SetValues(elements.data(), count);
        }
    }
    // Otherwise the new element goes before the first one that does not sort before it.
    ULONG at = 0;
    // The search relies on the list being ordered already. For IDs 2, 5, 9 and a new 7 it stops at
    // index 2.
    while (at < count && SortsBefore(elements[at], descriptor))
        ++at;
    WriteValues(*this, count + 1, [&](ULONG i) {
        if (i == at)
            return ValueFields{&value, descriptor.id, &descriptor.key};
        // With at = 2, entries 0 and 1 come from the same index, entry 2 is the new one and entry
        // 3 comes from elements[2].
        const ParamValue& e = elements[i < at ? i : i - 1];
        return ValueFields{&e.value, e.id, &e.key};
    });
    return S_OK;
}

// A range with a count of 0 or less still gives a List, one without elements.
ParamDescriptors::ParamDescriptors(const ParamRange& range) {
    ParamRanges ranges;
    ranges.SetRanges(&range, 1);
    ExpandParamIDRanges(*this, ranges);
}

LONG ParamDescriptors::SetDescriptors(const ParamDescriptor* descriptors, ULONG count) {
    if (!descriptors || count == 0)
        return kParamListNotAList;
    WriteElementLists(*this, count, 2, [&](ULONG i, ULONG j) {
        return j == 0 ? SourceOf(descriptors[i].id) : SourceOf(descriptors[i].key);
    });
    return S_OK;
}

LONG ParamDescriptors::GetDescriptor(ULONG index, std::int32_t& id, Variant& key) const {
    key.Clear();
    id = -1;
    RecordRef records[2];
    LONG result = GetElementRecords(*this, index, records, 2);
    if (result < 0)
        return result;
    id = ReadInt(records[0]);
    ParseVariantRecord(key, records[1].start, records[1].available);
    return S_OK;
}

LONG ParamRanges::SetRanges(const ParamRange* ranges, ULONG count) {
    if (!ranges || count == 0)
        return kParamListNotAList;
    WriteElementLists(*this, count, 2, [&](ULONG i, ULONG j) {
        return j == 0 ? SourceOf(ranges[i].first) : SourceOf(ranges[i].count);
    });
    return S_OK;
}

LONG ParamRanges::GetRange(ULONG index, ParamRange& range) const {
    RecordRef records[2];
    LONG result = GetElementRecords(*this, index, records, 2);
    if (result == kParamListNotAList)
        range = {-1, 0};
    if (result < 0)
        return result;
    range = {ReadInt(records[0]), ReadInt(records[1])};
    return S_OK;
}

LONG ExpandParamIDRanges(Variant& out, const ParamRanges& ranges) {
    // Each element is {40, 0, List} {16, 0, Int32, ID} {12, 0, Empty}.
    constexpr std::size_t kElementSize = 3 * kHeaderSize + 4;
    ULONG count = ranges.GetElementCount();
    // The ranges are all read before BeginList clears out, so out may be the list of ranges
    // itself.
    std::vector<ParamRange> read(count, ParamRange{0, 0});
    std::uint64_t ids = 0;
    for (ULONG i = 0; i < count; ++i) {
        ranges.GetRange(i, read[i]); // a malformed range keeps {0, 0} and adds nothing
        if (read[i].count > 0)
            ids += static_cast<std::uint64_t>(read[i].count);
    }
    // Tested by division, since the product could wrap to a small size. The sum itself cannot
    // wrap: fewer than 2^32 counts, each below 2^31, stay under 2^63.
    if (ids > SIZE_MAX / kElementSize)
        ThrowException<std::bad_alloc>({});
    // Ranges {10, 3} and {20, 2} make 5 IDs and 200 bytes, for the IDs 10, 11, 12, 20 and 21.
    std::size_t total = static_cast<std::size_t>(ids) * kElementSize;
    BYTE* block = BeginList(out, total);
    if (BYTE* at = block) {
        for (const ParamRange& range : read) {
            for (std::int32_t k = 0; k < range.count; ++k) {
                // IDs past the 32-bit limit wrap, as the ID field does.
                auto id = static_cast<std::int32_t>(static_cast<std::uint32_t>(range.first) +
                                                    static_cast<std::uint32_t>(k));
                // The 40 bytes cover this header and the two records after it, so the three writes
                // together fill exactly one element's share of the block.
                at = WriteHeader(at, kElementSize, VariantType::List);
                at = WriteRecord(at, SourceOf(id));
                at = WriteRecord(at, {VariantType::Empty, nullptr, 0});
            }
        }
    }
    EndList(out, block, total);
    return S_OK;
}

} // namespace VX
