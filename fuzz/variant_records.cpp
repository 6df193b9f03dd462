// Serialized record lists as they arrive from the outside library or the registry: the input is
// the block of a List value, copied into storage of exactly its size so that any read past it
// shows. Checked: the walk, the element reader, the three parameter-list readers and the record
// parser answer only with their stated codes and leave their out arguments in the stated
// states; the order is irreflexive and antisymmetric; an insert either succeeds or leaves the
// list unchanged; re-serialising the parsed elements gives a block that parses to the same
// elements; small ranges expand to one descriptor per ID.
#include "VXFramework/Utilities/Storage/ParamLists.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/SameVariant.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace VX;

namespace {

bool IsEmpty(const Variant& v) {
    return v.GetType() == VariantType::Empty && v.m_size == 0 && v.m_data.int64 == 0;
}

Variant Int32(std::int32_t value) {
    Variant v;
    v.SetInt(value);
    return v;
}

Variant ListOf(const BYTE* data, std::size_t size) {
    Variant v;
    v.Set(VariantType::List, data, size);
    return v;
}

void CheckOrder(const Variant& a, const Variant& b) {
    FUZZ_CHECK(!(a < a));
    FUZZ_CHECK(!(a < b && b < a));
    if (a == b)
        FUZZ_CHECK(!(a < b) && !(b < a));
}

void CheckReaders(const Variant& list, ULONG count) {
    ParamValues values(list);
    ParamDescriptors descriptors(list);
    ParamRanges ranges(list);
    for (ULONG i = 0; i <= count; ++i) {
        Variant value = Int32(1);
        Variant key = Int32(77);
        std::int32_t id = 5;
        LONG result = values.GetParamValue(i, value, id, key);
        FUZZ_CHECK(result == 0 || result == -4 || result == -7);
        FUZZ_CHECK(i < count || result == -4);
        if (result < 0)
            FUZZ_CHECK(IsEmpty(value) && id == -1 && key.GetType() == VariantType::Int32 &&
                       key.GetInt() == 77);

        id = 5;
        result = descriptors.GetDescriptor(i, id, key);
        FUZZ_CHECK(result == 0 || result == -4 || result == -7);
        if (result < 0)
            FUZZ_CHECK(id == -1 && IsEmpty(key));

        ParamRange range{123, 456};
        result = ranges.GetRange(i, range);
        FUZZ_CHECK(result == 0 || result == -4 || result == -7);
        if (result == -4)
            FUZZ_CHECK(range.first == -1 && range.count == 0);
        if (result == -7)
            FUZZ_CHECK(range.first == 123 && range.count == 456);
    }
}

void CheckInsert(const Variant& list, std::int32_t id) {
    ParamValues target(list);
    const ParamValues before(list);
    Variant value = Int32(id ^ 0x5A5A);
    LONG result = target.SetParamValue(ParamDescriptor{id, Variant()}, value);
    FUZZ_CHECK(result == 0 || result == 1 || result == -7);
    if (result != 0) {
        FUZZ_CHECK(target == before);
        return;
    }
    bool found = false;
    for (ULONG i = 0; i < target.GetElementCount() && !found; ++i) {
        Variant got;
        Variant key;
        std::int32_t gotId;
        FUZZ_CHECK(target.GetParamValue(i, got, gotId, key) == 0);
        found = gotId == id && IsEmpty(key) && got == value;
    }
    FUZZ_CHECK(found);
}

void CheckExpansion(const Variant& list, ULONG count) {
    ParamRanges ranges(list);
    std::uint64_t ids = 0;
    for (ULONG i = 0; i < count; ++i) {
        ParamRange range{0, 0};
        ranges.GetRange(i, range);
        ids += range.count > 0 ? static_cast<std::uint64_t>(range.count) : 0;
    }
    if (ids > 4096)
        return;
    Variant out = Int32(3);
    FUZZ_CHECK(ExpandParamIDRanges(out, ranges) == 0);
    FUZZ_CHECK(out.GetType() == VariantType::List && out.GetElementCount() == ids);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Variant list = ListOf(data, size);
    ULONG count = list.GetElementCount();
    FUZZ_CHECK(count <= size / 12 + 1);

    std::vector<Variant> elements(count);
    for (ULONG i = 0; i < count; ++i) {
        LONG result = list.GetElement(i, elements[i]);
        FUZZ_CHECK(result == 0 || (result == -1 && IsEmpty(elements[i])));
    }
    Variant beyond = Int32(4);
    FUZZ_CHECK(list.GetElement(count, beyond) == -1 && IsEmpty(beyond));

    CheckReaders(list, count);

    // The first record on its own, from a block of exactly the input.
    std::vector<BYTE> bytes(data, data + size);
    Variant single = Int32(9);
    HRESULT parsed = single.SetFromRecord(bytes.empty() ? nullptr : bytes.data(), bytes.size());
    FUZZ_CHECK(parsed == S_OK || (parsed == E_FAIL && single.GetType() == VariantType::Int32 &&
                                  single.GetInt() == 9));
    if (parsed == S_OK && count > 0)
        FUZZ_CHECK(SameVariant(single, elements[0]));

    // Two lists from two halves of the input, and neighbouring elements.
    std::size_t split = size ? data[0] % (size + 1) : 0;
    CheckOrder(ListOf(data, split), ListOf(data + split, size - split));
    CheckOrder(list, single);
    for (ULONG i = 0; i + 1 < std::min<ULONG>(count, 16); ++i)
        CheckOrder(elements[i], elements[i + 1]);

    CheckInsert(list, size >= 8 ? static_cast<std::int32_t>(data[size - 1]) - 128 : 0);

    Variant rewritten;
    FUZZ_CHECK(rewritten.SetElements(elements.data(), count) == VariantType::List);
    FUZZ_CHECK(rewritten.GetElementCount() == count);
    for (ULONG i = 0; i < count; ++i) {
        Variant element;
        FUZZ_CHECK(rewritten.GetElement(i, element) == 0);
        FUZZ_CHECK(SameVariant(element, elements[i]));
    }

    CheckExpansion(list, count);
    return 0;
}
