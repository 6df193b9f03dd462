#include "VXFramework/Utilities/Storage/ParamLists.h"

#include "VXFramework/ObjectBase/Exception.h"
#include "VXFramework/Utilities/Storage/RecordBlock.h"

#include <functional>

namespace VX {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(ParamDescriptor, key) == 8);
static_assert(sizeof(ParamDescriptor) == 8 + sizeof(Variant));
#pragma GCC diagnostic pop

namespace Records {

const BYTE* BlockOf(const Variant& list, std::size_t& size) {
    if (list.m_type != VariantType::List || !list.m_data.pointer) {
        size = 0;
        return nullptr;
    }
    size = list.m_size;
    return static_cast<const BYTE*>(list.m_data.pointer);
}

namespace {

// Visits the record offsets of a block in order until visit returns false.
template <class Visit>
void WalkRecords(const BYTE* block, std::size_t size, Visit visit) {
    if (!block || size <= 4)
        return;
    std::uint64_t offset = 0;
    do {
        if (!visit(static_cast<std::size_t>(offset)))
            return;
        std::uint32_t recordSize = Load32(block + offset);
        if (recordSize < kHeaderSize)
            return; // malformed: the last record counted
        offset += recordSize;
    } while (offset + 4 < size);
}

// Whether a record lies inside one of the value's own blocks (parsing it must not free it).
bool IsInside(const Variant& value, const void* record) {
    std::size_t size = 0;
    const void* data = value.GetData(size);
    if (!data || value.m_type < VariantType::Bytes)
        return false;
    auto* at = static_cast<const BYTE*>(record);
    auto* begin = static_cast<const BYTE*>(data);
    return !std::less<const BYTE*>()(at, begin) && std::less<const BYTE*>()(at, begin + size);
}

} // namespace

ULONG CountRecords(const BYTE* block, std::size_t size) {
    ULONG count = 0;
    WalkRecords(block, size, [&](std::size_t) {
        ++count;
        return true;
    });
    return count;
}

bool FindRecord(const BYTE* block, std::size_t size, ULONG index, std::size_t& offset) {
    ULONG at = 0;
    bool found = false;
    WalkRecords(block, size, [&](std::size_t recordOffset) {
        if (at++ != index)
            return true;
        offset = recordOffset;
        found = true;
        return false;
    });
    return found;
}

bool IsWellFormed(const BYTE* record, std::size_t available) {
    if (!record || available < kHeaderSize)
        return false;
    std::uint32_t size = Load32(record);
    if (size > available || size < kHeaderSize || Load32(record + 4) != 0)
        return false;
    std::uint32_t type = Load32(record + 8);
    if (type > VariantType::List)
        return false;
    if (size == kHeaderSize)
        return type == VariantType::Empty || type == VariantType::List;
    return type != VariantType::Empty;
}

LONG GetElementRecords(const Variant& list, ULONG index, RecordRef* records, ULONG count) {
    std::size_t size;
    const BYTE* block = BlockOf(list, size);
    std::size_t offset;
    if (!FindRecord(block, size, index, offset))
        return kParamListNotAList;
    const BYTE* element = block + offset;
    if (!IsWellFormed(element, size - offset) || Load32(element + 8) != VariantType::List)
        return kParamListBadElement;
    const BYTE* fields = element + kHeaderSize;
    std::size_t fieldsSize = Load32(element) - kHeaderSize;
    if (fieldsSize <= 4 || CountRecords(fields, fieldsSize) != count)
        return kParamListBadElement;
    for (ULONG j = 0; j < count; ++j) {
        FindRecord(fields, fieldsSize, j, offset);
        records[j] = {fields + offset, fieldsSize - offset};
        if (!IsWellFormed(records[j].start, records[j].available))
            return kParamListBadElement;
    }
    return S_OK;
}

std::int32_t ReadInt(const RecordRef& record) {
    Variant value;
    ParseVariantRecord(value, record.start, record.available);
    return value.GetInt();
}

std::size_t Source::RecordSize() const {
    if (size > 0xFFFFFFFFu - kHeaderSize)
        ThrowException<std::bad_alloc>({});
    return kHeaderSize + size;
}

Source SourceOf(const Variant& value) {
    std::size_t size;
    const void* payload = value.GetData(size);
    if (size == 0 && value.m_type != VariantType::List)
        return {VariantType::Empty, nullptr, 0};
    return {value.m_type, payload, size};
}

BYTE* WriteHeader(BYTE* at, std::size_t recordSize, std::int32_t type) {
    Store32(at, static_cast<std::uint32_t>(recordSize));
    Store32(at + 4, 0);
    Store32(at + 8, static_cast<std::uint32_t>(type));
    return at + kHeaderSize;
}

BYTE* WriteRecord(BYTE* at, const Source& source) {
    at = WriteHeader(at, kHeaderSize + source.size, source.type);
    if (source.size)
        std::memcpy(at, source.Payload(), source.size);
    return at + source.size;
}

BYTE* BeginList(Variant& list, std::size_t size) {
    list.Clear();
    return size ? static_cast<BYTE*>(list.AllocateData(size)) : nullptr;
}

std::int32_t EndList(Variant& list, BYTE* block, std::size_t size) {
    if (size && !block)
        return list.m_type;
    list.m_data.pointer = block;
    list.m_size = size;
    list.m_type = VariantType::List;
    return list.m_type;
}

} // namespace Records

using namespace Records;

std::int32_t Variant::SetElements(const Variant* elements, ULONG count) {
    return WriteRecords(*this, count, [&](ULONG i) { return SourceOf(elements[i]); });
}

std::int32_t Variant::SetElementsFromPointers(const Variant* const* elements, ULONG count) {
    return WriteRecords(*this, count, [&](ULONG i) { return SourceOf(*elements[i]); });
}

ULONG Variant::GetElementCount() const {
    std::size_t size;
    const BYTE* block = BlockOf(*this, size);
    return CountRecords(block, size);
}

LONG Variant::GetElement(ULONG index, Variant& out) const {
    if (&out == this) {
        Variant element;
        LONG result = GetElement(index, element);
        out.Assign(element);
        return result;
    }
    out.Clear();
    std::size_t size;
    const BYTE* block = BlockOf(*this, size);
    std::size_t offset;
    if (!FindRecord(block, size, index, offset))
        return -1;
    return ParseVariantRecord(out, block + offset, size - offset) == S_OK ? 0 : -1;
}

HRESULT Variant::SetFromRecord(const void* record, std::size_t available) {
    return ParseVariantRecord(*this, record, available);
}

HRESULT ParseVariantRecord(Variant& out, const void* record, std::size_t available) {
    auto* bytes = static_cast<const BYTE*>(record);
    if (!IsWellFormed(bytes, available))
        return E_FAIL;
    if (IsInside(out, record)) {
        Variant element;
        ParseVariantRecord(element, record, available);
        out.Assign(element);
        return S_OK;
    }
    std::uint32_t size = Load32(bytes);
    auto type = static_cast<std::int32_t>(Load32(bytes + 8));
    // Set's rules apply: a scalar payload of the wrong length leaves out empty; external types
    // arrive as Bytes; the text is taken up to its NUL within the payload.
    if (size == kHeaderSize && type == VariantType::Empty)
        out.Clear();
    else
        out.Set(type, bytes + kHeaderSize, size - kHeaderSize);
    return S_OK;
}

} // namespace VX
