// RCPtrArray<T,Grow,Slack>: the pointer array of ConstRCPtrArray with a second face,
// IArray<RCPtr<T>>, that gives non-const access; both faces see the same elements.
// LRCPtrArray: an RCPtrArray that is itself a counted (taggable) object.
#pragma once

#include "VXFramework/ObjectBase/TaggableObject.h"
#include "VXFramework/Utilities/Storage/ConstRCPtrArray.h"

namespace VX {

// The RCPtr face's InsertItem, RemoveItem and RemoveLastItem hide the ConstRCPtr ones on purpose:
// through an RCPtrArray, elements go in and out as RCPtr<T>.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Woverloaded-virtual"
#endif

template <class T, ULONG Grow = 1, ULONG Slack = 0>
class RCPtrArray : public IArray<RCPtr<T>>, public ConstRCPtrArray<T, Grow, Slack> {
    using Face = IArray<RCPtr<T>>;
    using Base = ConstRCPtrArray<T, Grow, Slack>;

public:
    explicit RCPtrArray(ULONG count = 0, ULONG capacity = 0) : Base(count, capacity) {}

    using Face::Advance;
    using Face::Append;
    using Face::AppendItem;
    using Face::Assign;
    using Face::Begin;
    using Face::Deref;
    using Face::End;
    using Face::Find;
    using Face::GetAt;
    using Face::GetBeginPosition;
    using Face::GetData;
    using Face::GetEndPosition;
    using Face::GetMaxCount;
    using Face::InsertItem;

    // Shared by both faces.
    ULONG GetCount() const override { return Base::GetCount(); }
    const RCPtr<T>* GetData() const override {
        return reinterpret_cast<const RCPtr<T>*>(Base::GetData());
    }
    LONG SetCount(ULONG count) override { return Base::SetCount(count); }
    LONG InsertItems(ULONG index, ULONG howMany) override {
        return Base::InsertItems(index, howMany);
    }
    LONG RemoveItems(ULONG index, ULONG howMany) override {
        return Base::RemoveRange(index, howMany, "RCPtrArray", "Utilities\\Storage\\RCPtrArray",
                                 175);
    }
    LONG RemoveAll() override { return Face::RemoveAll(); }
    LONG Swap(ULONG i, ULONG j) override { return Base::Swap(i, j); }

    LONG InsertItem(ULONG index, const RCPtr<T>& item) override {
        return Base::InsertItem(index, item);
    }
    LONG RemoveItem(ULONG index, RCPtr<T>& out) override {
        if (index >= GetCount())
            Base::ThrowOutOfRange("RCPtrArray", "Utilities\\Storage\\RCPtrArray", 175);
        return Base::TakeItem(index, out);
    }
    LONG RemoveLastItem(RCPtr<T>& out) override { return Base::TakeLastItem(out); }
};

#if defined(__clang__)
#pragma clang diagnostic pop
#endif

template <class T, ULONG Grow = 1, ULONG Slack = 0>
class LRCPtrArray : public RCPtrArray<T, Grow, Slack>, public LTaggableObject {
public:
    explicit LRCPtrArray(ULONG count = 0, ULONG capacity = 0)
        : RCPtrArray<T, Grow, Slack>(count, capacity) {}
};

} // namespace VX
