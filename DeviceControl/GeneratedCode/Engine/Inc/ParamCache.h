// LParamCache: the current value of each device parameter, by offset from the first ID. An entry
// is the value itself or, for a parameter stored per qualifier, a ParamValues list [value,
// offset, qualifier] kept in ascending order of offset (unsigned), then qualifier.
#pragma once

#include "VXFramework/ObjectBase/RefCountedObject.h"
#include "VXFramework/Utilities/Storage/ParamLists.h"

#include <memory>

class LParamCache : public virtual VX::LRefCountedObject {
public:
    // count empty entries.
    static VX::RCPtr<LParamCache> Create(ULONG count);

    // descriptor = {offset, qualifier}. 0 stored; 1 the same value was held; -1 for an offset
    // out of range or a qualified entry that does not read (unchanged).
    virtual int StoreValue(const VX::ParamDescriptor& descriptor, const VX::Variant& value,
                           bool notify);
    // value is emptied first. 0 found; 1 no element for the qualifier; -1 for an offset out of
    // range; another negative result for a qualified entry that does not read.
    virtual int GetValue(const VX::ParamDescriptor& descriptor, VX::Variant& value);
    // Does nothing.
    virtual void EnableChangeHook(bool enable);
    // E_NOTIMPL.
    virtual HRESULT OnValueChanged(ULONG offset, const VX::Variant& value);

    ULONG GetCount() const { return m_count; }

private:
    explicit LParamCache(ULONG count);

    ULONG m_count;
    std::unique_ptr<VX::Variant[]> m_entries;
};
