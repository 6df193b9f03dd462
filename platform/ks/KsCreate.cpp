/*
 * Turns a create request into a filter, pin or clock and completes it with the result. The related
 * file object picks the kind: none means a filter, a filter's file a pin, a pin's file a clock.
 * For the last two the name must carry a creation record, which is cut out as raw bytes and handed
 * to the type's Create.
 */
#include "platform/ks/KsCreate.h"

#include "platform/base/Utf16.h"
#include "platform/ks/KsClock.h"
#include "platform/ks/KsFilter.h"
#include "platform/ks/KsPin.h"
#include "platform/ks/KsRequest.h"

#include <string_view>

namespace ks {

namespace {

// The creation record behind an object name ("{...}" then "\"), or nothing when the name is
// another one. The record's bytes are the name's UTF-16 units as they lie in memory.
bool RecordAfter(std::u16string_view name, std::u16string_view objectName, const BYTE** record,
                 size_t* length) {
    // The size test keeps the separator lookup in range. With a 38-unit object name, a 41-unit
    // name leaves 2 units, so the length is 4 bytes; nothing after the separator gives length 0.
    if (name.size() <= objectName.size() ||
        !plat::Utf16EqualNoCase(name.substr(0, objectName.size()), objectName) ||
        name[objectName.size()] != u'\\')
        return false;
    std::u16string_view rest = name.substr(objectName.size() + 1);
    *record = reinterpret_cast<const BYTE*>(rest.data());
    *length = rest.size() * sizeof(WCHAR);
    return true;
}

} // namespace

NTSTATUS CreateObject(Device& device, PIRP irp) {
    PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
    if (!file)
        return CompleteIrp(irp, STATUS_INVALID_PARAMETER);
    const UNICODE_STRING& fileName = file->FileName;
    std::u16string_view name(fileName.Buffer ? fileName.Buffer : u"",
                             fileName.Buffer ? fileName.Length / sizeof(WCHAR) : 0);
    if (!name.empty() && name.front() == u'\\')
        name.remove_prefix(1);
    // Stays the answer when the parent is neither filter nor pin, or when the name does not match.
    NTSTATUS status = STATUS_OBJECT_NAME_NOT_FOUND;
    Header* parent = HeaderOfFile(file->RelatedFileObject);
    const BYTE* record = nullptr;
    size_t length = 0;
    if (!file->RelatedFileObject) {
        status = Filter::Create(device, irp, file, name);
    } else if (Filter* filter = AsFilter(parent)) {
        if (RecordAfter(name, KSSTRING_Pin, &record, &length))
            status = Pin::Create(*filter, irp, file, record, length);
    } else if (Pin* pin = AsPin(parent)) {
        if (RecordAfter(name, KSSTRING_Clock, &record, &length))
            status = Clock::Create(*pin, irp, file, record, length);
    }
    return CompleteIrp(irp, status);
}

} // namespace ks
