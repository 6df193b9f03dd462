/*
 * Reads and rebuilds the block of records inside a List value. Readers take the block from
 * BlockOf, step through it with WalkRecords and have IsWellFormed check a record before its
 * payload is used. A new block is written between BeginList, which clears the list, and EndList,
 * which makes it a List again, so input that lives in the same list has to be copied beforehand. A
 * RecordRef points into the list's own block and holds only while that block stands.
 */
#include "VXFramework/Utilities/Storage/ParamLists.h"

#include "VXFramework/ObjectBase/Exception.h"
#include "VXFramework/Utilities/Storage/RecordBlock.h"

#include <algorithm>
#include <functional>
#include <optional>

namespace VX {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The outside library finds the key at byte 8, so a change that shifts it or adds bytes after it
// must not build.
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
    // 64 bits wide, so that adding a 32-bit record size cannot wrap the offset back into the
    // block; a size that runs past the end just ends the loop.
    std::uint64_t offset = 0;
    do {
        if (!visit(static_cast<std::size_t>(offset)))
            return;
        std::uint32_t recordSize = Load32(block + offset);
        if (recordSize < kHeaderSize)
            return; // malformed: the last record counted
        // Records of 16 and 24 bytes in a 40-byte block are visited at 0 and 16; at 40 the loop
        // ends. Four or fewer leftover bytes are not taken as a record.
        offset += recordSize;
    } while (offset + 4 < size);
}

// Whether a record lies inside one of the value's own blocks (parsing it must not free it).
bool IsInside(const Variant& value, const void* record) {
    if (value.m_type < VariantType::Bytes || value.m_type > VariantType::List)
        return false;
    auto* at = static_cast<const BYTE*>(record);
    auto* begin = static_cast<const BYTE*>(value.m_data.pointer);
    return !std::less<const BYTE*>()(at, begin) &&
           std::less<const BYTE*>()(at, begin + value.m_size);
}

} // namespace

namespace {

// Element index of a list as GetElement reads it, except that a nested list is seen in place in
// its parent's block instead of copied: comparing deeply nested lists copies nothing.
class ElementView {
public:
    // A nested list is shown by pointing m_value at its payload: a 40-byte element gives 28 bytes
    // from its byte 12. The view must therefore not outlive the parent's block. Other elements go
    // through GetElement, which leaves m_value empty on failure.
    ElementView(const Variant& list, ULONG index) {
        std::size_t size;
        const BYTE* block = BlockOf(list, size);
        std::size_t offset;
        if (FindRecord(block, size, index, offset) && IsWellFormed(block + offset, size - offset) &&
            Load32(block + offset + 8) == VariantType::List) {
            m_value.m_size = Load32(block + offset) - kHeaderSize;
            m_value.m_data.pointer =
                m_value.m_size ? const_cast<BYTE*>(block + offset + kHeaderSize) : nullptr;
            m_value.m_type = VariantType::List;
            m_borrowed = true;
        } else {
            list.GetElement(index, m_value);
        }
    }
    ElementView(const ElementView&) = delete;
    ElementView& operator=(const ElementView&) = delete;
    ~ElementView() {
        if (m_borrowed) { // the parent's bytes are not this value's to free
            m_value.m_data.pointer = nullptr;
            m_value.m_size = 0;
            m_value.m_type = VariantType::Empty;
        }
    }

    const Variant& Get() const { return m_value; }

private:
    Variant m_value;
    bool m_borrowed = false;
};

} // namespace

// Orders lists like words: the first unequal pair of elements decides, and when one list is the
// start of the other the shorter is less, so [1, 2] goes before [1, 2, 0].
bool ListLess(const Variant& a, const Variant& b) {
    ULONG countA = a.GetElementCount();
    ULONG countB = b.GetElementCount();
    ULONG n = std::min(countA, countB);
    for (ULONG i = 0; i < n; ++i) {
        ElementView x(a, i);
        ElementView y(b, i);
        if (!(x.Get() == y.Get()))
            return x.Get() < y.Get();
    }
    return countA < countB;
}

// A record with a size field below 12 ends the walk but is still counted, so the count can include
// a last element that GetElement refuses.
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
    // The size has to lie between 12 and the available bytes, so that callers can subtract the
    // header and read the payload within the block.
    if (size > available || size < kHeaderSize || Load32(record + 4) != 0)
        return false;
    std::uint32_t type = Load32(record + 8);
    if (type > VariantType::List)
        return false;
    if (size == kHeaderSize)
        return type == VariantType::Empty || type == VariantType::List;
    return type != VariantType::Empty;
}

// Locates the fields of an element without copying them: in a 40-byte descriptor element they take
// 28 bytes, with records at 0 and 16 that have 28 and 12 bytes available. The array needs room for
// count entries, and its content is meaningful only after S_OK.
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
    ULONG found = 0;
    bool tooMany = false;
    WalkRecords(fields, fieldsSize, [&](std::size_t recordOffset) {
        // One record more than expected stops the walk before the array is overrun.
        if (found == count) {
            tooMany = true;
            return false;
        }
        records[found++] = {fields + recordOffset, fieldsSize - recordOffset};
        return true;
    });
    if (tooMany || found != count)
        return kParamListBadElement;
    for (ULONG j = 0; j < count; ++j)
        if (!IsWellFormed(records[j].start, records[j].available))
            return kParamListBadElement;
    return S_OK;
}

// Expects a record that has passed IsWellFormed. A 16-byte Int32 record is read directly; other
// records go through Variant::GetInt.
std::int32_t ReadInt(const RecordRef& record) {
    if (Load32(record.start) == kHeaderSize + 4 && Load32(record.start + 8) == VariantType::Int32)
        return static_cast<std::int32_t>(Load32(record.start + kHeaderSize));
    Variant value;
    ParseVariantRecord(value, record.start, record.available);
    return value.GetInt();
}

void Source::ThrowRecordTooLarge() {
    ThrowException<std::bad_alloc>({});
}

// Whatever is still to be read from the old block must be copied before this call. A size of 0
// gives null without allocating, which EndList accepts as an empty list.
BYTE* BeginList(Variant& list, std::size_t size) {
    list.Clear();
    return size ? static_cast<BYTE*>(list.AllocateData(size)) : nullptr;
}

std::int32_t EndList(Variant& list, BYTE* block, std::size_t size) {
    // Without a block for the wanted bytes, the list is not made a List over a null pointer.
    if (size && !block)
        return list.m_type;
    list.m_data.pointer = block;
    list.m_size = size;
    list.m_type = VariantType::List;
    return list.m_type;
}

} // namespace Records

using namespace Records;

namespace {

// Writes the elements that element(i) gives into list. The list is cleared before it is written,
// so an element that is the list itself is read from a copy of it taken first.
template <class ElementAt>
std::int32_t WriteElements(Variant& list, ULONG count, ElementAt element) {
    std::optional<Variant> before;
    // Elements are matched by address, and one copy serves however often the list occurs among
    // them.
    for (ULONG i = 0; i < count && !before; ++i)
        if (&element(i) == &list)
            before.emplace(list);
    return WriteRecords(list, count, [&](ULONG i) {
        const Variant& value = element(i);
        return SourceOf(&value == &list ? *before : value);
    });
}

} // namespace

std::int32_t Variant::SetElements(const Variant* elements, ULONG count) {
    return WriteElements(*this, count, [&](ULONG i) -> const Variant& { return elements[i]; });
}

std::int32_t Variant::SetElementsFromPointers(const Variant* const* elements, ULONG count) {
    return WriteElements(*this, count, [&](ULONG i) -> const Variant& { return *elements[i]; });
}

ULONG Variant::GetElementCount() const {
    std::size_t size;
    const BYTE* block = BlockOf(*this, size);
    return CountRecords(block, size);
}

LONG Variant::GetElement(ULONG index, Variant& out) const {
    // Clearing out would free the block being read, so the element goes through a temporary; a
    // failed read leaves the value empty.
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
