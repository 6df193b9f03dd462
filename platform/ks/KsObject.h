// The layer's private side of every KS object. Each object is a pool block whose Node holds a
// Header and, right behind it, the public structure a driver sees (KSDEVICE, KSFILTERFACTORY,
// KSFILTER, KSPIN), so any public pointer leads back to its object by a fixed offset. A file
// object opened on a filter, pin or clock carries that object's Header in FsContext.
#pragma once

#include "platform/ks/KsObjects.h"
#include "platform/ks/KsStream.h"

namespace ks {

class Device;
class Factory;
class Filter;
class Pin;
class Clock;
class FileContext;

enum class Kind : ULONG {
    Device = 0x7644734B, // "KsDv"
    Factory = 0x6646734B,
    Filter = 0x6C46734B,
    Pin = 0x6E50734B,
    Clock = 0x6B43734B,
};

struct Header {
    Kind kind;
    ULONG reserved;
    Device* device;
};

template <class Public>
struct Node {
    Header header;
    Public pub;
};
static_assert(offsetof(Node<KSDEVICE>, pub) == sizeof(Header) &&
              offsetof(Node<KSFILTERFACTORY>, pub) == sizeof(Header) &&
              offsetof(Node<KSFILTER>, pub) == sizeof(Header) &&
              offsetof(Node<KSPIN>, pub) == sizeof(Header));

// The header in front of a public structure (null for null).
inline Header* HeaderOf(const void* object) {
    return object ? reinterpret_cast<Header*>(static_cast<char*>(const_cast<void*>(object)) -
                                              sizeof(Header))
                  : nullptr;
}

template <class T, class Public>
T* ObjectOf(Header* header, Kind kind) {
    if (!header || header->kind != kind)
        return nullptr;
    return static_cast<T*>(reinterpret_cast<Node<Public>*>(header));
}

Device* AsDevice(Header* header);
Factory* AsFactory(Header* header);
Filter* AsFilter(Header* header);
Pin* AsPin(Header* header);
Clock* AsClock(Header* header);

// The object a file object was opened on, or null.
inline Header* HeaderOfFile(PFILE_OBJECT file) {
    return file ? static_cast<Header*>(file->FsContext) : nullptr;
}
// The request context of a filter, pin or clock; null for other kinds.
FileContext* FileContextOf(Header* header);

// The descriptors of pin `pinId` and node `nodeId` of a filter, walked with the arrays' strides.
inline const KSPIN_DESCRIPTOR_EX* PinDescriptorAt(const KSFILTER_DESCRIPTOR& filter, ULONG pinId) {
    return reinterpret_cast<const KSPIN_DESCRIPTOR_EX*>(
        reinterpret_cast<const BYTE*>(filter.PinDescriptors) +
        static_cast<size_t>(pinId) * filter.PinDescriptorSize);
}
inline const KSNODE_DESCRIPTOR* NodeDescriptorAt(const KSFILTER_DESCRIPTOR& filter, ULONG nodeId) {
    return reinterpret_cast<const KSNODE_DESCRIPTOR*>(
        reinterpret_cast<const BYTE*>(filter.NodeDescriptors) +
        static_cast<size_t>(nodeId) * filter.NodeDescriptorSize);
}

// A list link that knows its owner, for objects whose layout offsetof cannot describe.
template <class T>
struct OwnedLink {
    LIST_ENTRY entry;
    T* owner;
};
template <class T>
T* OwnerOf(LIST_ENTRY* entry) {
    return reinterpret_cast<OwnedLink<T>*>(entry)->owner;
}

// Doubly linked list helpers on LIST_ENTRY.
inline void InitializeList(LIST_ENTRY& head) {
    head.Flink = head.Blink = &head;
}
inline bool ListEmpty(const LIST_ENTRY& head) {
    return head.Flink == &head;
}
inline void InsertTail(LIST_ENTRY& head, LIST_ENTRY& entry) {
    entry.Flink = &head;
    entry.Blink = head.Blink;
    head.Blink->Flink = &entry;
    head.Blink = &entry;
}
inline void InsertHead(LIST_ENTRY& head, LIST_ENTRY& entry) {
    entry.Blink = &head;
    entry.Flink = head.Flink;
    head.Flink->Blink = &entry;
    head.Flink = &entry;
}
inline void Unlink(LIST_ENTRY& entry) {
    entry.Blink->Flink = entry.Flink;
    entry.Flink->Blink = entry.Blink;
    entry.Flink = entry.Blink = &entry;
}

} // namespace ks
