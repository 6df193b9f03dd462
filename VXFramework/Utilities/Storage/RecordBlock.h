// Reading and writing record blocks, for the list code of Variant and the parameter lists.
// Walks use 64-bit offsets and never read outside the block: a record is counted when at least
// 5 of its bytes lie inside the block, and a record whose size field is below 12 (malformed) is
// the last one counted. Writers size the whole block first and take its storage in one request.
#pragma once

#include "VXFramework/Utilities/Storage/Variant.h"

#include <cstring>

namespace VX::Records {

constexpr std::size_t kHeaderSize = 12;

inline std::uint32_t Load32(const BYTE* at) {
    std::uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
}

inline void Store32(BYTE* at, std::uint32_t value) {
    std::memcpy(at, &value, 4);
}

// The block of a List value; null (size 0) for any other value.
const BYTE* BlockOf(const Variant& list, std::size_t& size);

ULONG CountRecords(const BYTE* block, std::size_t size);
// The offset of record index; false when the block has no such record.
bool FindRecord(const BYTE* block, std::size_t size, ULONG index, std::size_t& offset);
// Whether ParseVariantRecord accepts the record.
bool IsWellFormed(const BYTE* record, std::size_t available);

struct RecordRef {
    const BYTE* start;
    std::size_t available;
};

// The records of element index of a parameter list, which must be a list of exactly count
// well-formed records: -4 when the list has no such element, -7 when the element is not such a
// list, else 0 with each record's start and the bytes available from it.
LONG GetElementRecords(const Variant& list, ULONG index, RecordRef* records, ULONG count);
// The int32 reading of a well-formed record's element.
std::int32_t ReadInt(const RecordRef& record);

// The order of two lists: by their first unequal pair of elements, else the shorter first.
bool ListLess(const Variant& a, const Variant& b);

// One record to write: the element's type and payload bytes (an Int32 carries its own).
struct Source {
    std::int32_t type;
    const void* payload; // null: the Int32 below
    std::size_t size;
    std::int32_t int32 = 0;

    const void* Payload() const { return payload ? payload : &int32; }

    // 12 + payload; throws Exception<std::bad_alloc> when the size field cannot hold it.
    std::size_t RecordSize() const {
        if (size > 0xFFFFFFFFu - kHeaderSize)
            ThrowRecordTooLarge();
        return kHeaderSize + size;
    }
    [[noreturn]] static void ThrowRecordTooLarge();
};

// The record of a value: its type and GetData bytes. A value without bytes has a record only
// when it is Empty or List; any other (external data of size 0, for one) is written as Empty.
inline Source SourceOf(const Variant& value) {
    std::size_t size;
    const void* payload = value.GetData(size);
    if (size == 0 && value.m_type != VariantType::List)
        return {VariantType::Empty, nullptr, 0};
    return {value.m_type, payload, size};
}

inline Source SourceOf(std::int32_t value) {
    return {VariantType::Int32, nullptr, 4, value};
}

inline BYTE* WriteHeader(BYTE* at, std::size_t recordSize, std::int32_t type) {
    Store32(at, static_cast<std::uint32_t>(recordSize));
    Store32(at + 4, 0);
    Store32(at + 8, static_cast<std::uint32_t>(type));
    return at + kHeaderSize;
}

inline BYTE* WriteRecord(BYTE* at, const Source& source) {
    at = WriteHeader(at, kHeaderSize + source.size, source.type);
    if (source.size)
        std::memcpy(at, source.Payload(), source.size);
    return at + source.size;
}

// Clears the list and takes size bytes for its block through the list's own AllocateData; null
// for size 0 or when no storage was obtained.
BYTE* BeginList(Variant& list, std::size_t size);
// Makes the list hold the block written; returns the type now held (List, or Empty when storage
// of a non-empty block was not obtained).
std::int32_t EndList(Variant& list, BYTE* block, std::size_t size);

// Writes count records into list as one block; record (i) gives the i-th record's source.
template <class RecordOf>
std::int32_t WriteRecords(Variant& list, ULONG count, RecordOf record) {
    std::size_t total = 0;
    for (ULONG i = 0; i < count; ++i)
        total += record(i).RecordSize();
    BYTE* block = BeginList(list, total);
    if (BYTE* at = block)
        for (ULONG i = 0; i < count; ++i)
            at = WriteRecord(at, record(i));
    return EndList(list, block, total);
}

// Writes count elements into list as one block, each a list of fields records; field (i, j)
// gives record j of element i.
template <class FieldOf>
std::int32_t WriteElementLists(Variant& list, ULONG count, ULONG fields, FieldOf field) {
    auto elementSize = [&](ULONG i) {
        std::size_t size = kHeaderSize;
        for (ULONG j = 0; j < fields; ++j)
            size += field(i, j).RecordSize();
        return Source{VariantType::List, nullptr, size - kHeaderSize}.RecordSize();
    };
    std::size_t total = 0;
    for (ULONG i = 0; i < count; ++i)
        total += elementSize(i);
    BYTE* block = BeginList(list, total);
    if (BYTE* at = block) {
        for (ULONG i = 0; i < count; ++i) {
            BYTE* element = at;
            at += kHeaderSize;
            for (ULONG j = 0; j < fields; ++j)
                at = WriteRecord(at, field(i, j));
            WriteHeader(element, static_cast<std::size_t>(at - element), VariantType::List);
        }
    }
    return EndList(list, block, total);
}

} // namespace VX::Records
