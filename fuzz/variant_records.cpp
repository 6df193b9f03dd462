// Serialized record lists as they arrive from the outside library or the registry: the input is
// the block of a List value, copied into storage of exactly its size so that any read past it
// shows. Checked: the walk, the element reader, the three parameter-list readers and the record
// parser answer only with their stated codes and leave their out arguments in the stated
// states; the order is irreflexive and antisymmetric; an insert either succeeds or leaves the
// list unchanged; re-serialising the parsed elements gives a block that parses to the same
// elements; small ranges expand to one descriptor per ID.
#include "VXFramework/Utilities/Storage/ParamLists.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace VX;

namespace {

void Check(bool condition, int line = __builtin_LINE()) {
    if (!condition) {
        std::fprintf(stderr, "variant_records: check at line %d failed\n", line);
        std::abort();
    }
}

// The same type and the same bytes (NaN included, unlike ==).
bool Same(const Variant& a, const Variant& b) {
    std::size_t sizeA = 0;
    std::size_t sizeB = 0;
    const void* dataA = a.GetData(sizeA);
    const void* dataB = b.GetData(sizeB);
    return a.GetType() == b.GetType() && sizeA == sizeB &&
           (sizeA == 0 || std::memcmp(dataA, dataB, sizeA) == 0);
}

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
    Check(!(a < a));
    Check(!(a < b && b < a));
    if (a == b)
        Check(!(a < b) && !(b < a));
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
        Check(result == 0 || result == -4 || result == -7);
        Check(i < count || result == -4);
        if (result < 0)
            Check(IsEmpty(value) && id == -1 && key.GetType() == VariantType::Int32 &&
                  key.GetInt() == 77);

        id = 5;
        result = descriptors.GetDescriptor(i, id, key);
        Check(result == 0 || result == -4 || result == -7);
        if (result < 0)
            Check(id == -1 && IsEmpty(key));

        ParamRange range{123, 456};
        result = ranges.GetRange(i, range);
        Check(result == 0 || result == -4 || result == -7);
        if (result == -4)
            Check(range.first == -1 && range.count == 0);
        if (result == -7)
            Check(range.first == 123 && range.count == 456);
    }
}

void CheckInsert(const Variant& list, std::int32_t id) {
    ParamValues target(list);
    const ParamValues before(list);
    Variant value = Int32(id ^ 0x5A5A);
    LONG result = target.SetParamValue(ParamDescriptor{id, Variant()}, value);
    Check(result == 0 || result == 1 || result == -7);
    if (result != 0) {
        Check(target == before);
        return;
    }
    bool found = false;
    for (ULONG i = 0; i < target.GetElementCount() && !found; ++i) {
        Variant got;
        Variant key;
        std::int32_t gotId;
        Check(target.GetParamValue(i, got, gotId, key) == 0);
        found = gotId == id && IsEmpty(key) && got == value;
    }
    Check(found);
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
    Check(ExpandParamIDRanges(out, ranges) == 0);
    Check(out.GetType() == VariantType::List && out.GetElementCount() == ids);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Variant list = ListOf(data, size);
    ULONG count = list.GetElementCount();
    Check(count <= size / 12 + 1);

    std::vector<Variant> elements(count);
    for (ULONG i = 0; i < count; ++i) {
        LONG result = list.GetElement(i, elements[i]);
        Check(result == 0 || (result == -1 && IsEmpty(elements[i])));
    }
    Variant beyond = Int32(4);
    Check(list.GetElement(count, beyond) == -1 && IsEmpty(beyond));

    CheckReaders(list, count);

    // The first record on its own, from a block of exactly the input.
    std::vector<BYTE> bytes(data, data + size);
    Variant single = Int32(9);
    HRESULT parsed = single.SetFromRecord(bytes.empty() ? nullptr : bytes.data(), bytes.size());
    Check(parsed == S_OK ||
          (parsed == E_FAIL && single.GetType() == VariantType::Int32 && single.GetInt() == 9));
    if (parsed == S_OK && count > 0)
        Check(Same(single, elements[0]));

    // Two lists from two halves of the input, and neighbouring elements.
    std::size_t split = size ? data[0] % (size + 1) : 0;
    CheckOrder(ListOf(data, split), ListOf(data + split, size - split));
    CheckOrder(list, single);
    for (ULONG i = 0; i + 1 < std::min<ULONG>(count, 16); ++i)
        CheckOrder(elements[i], elements[i + 1]);

    CheckInsert(list, size >= 8 ? static_cast<std::int32_t>(data[size - 1]) - 128 : 0);

    Variant rewritten;
    Check(rewritten.SetElements(elements.data(), count) == VariantType::List);
    Check(rewritten.GetElementCount() == count);
    for (ULONG i = 0; i < count; ++i) {
        Variant element;
        Check(rewritten.GetElement(i, element) == 0);
        Check(Same(element, elements[i]));
    }

    CheckExpansion(list, count);
    return 0;
}
