// LNegativeParamIDTranslator: turns a value of a negative ID (-256..-129) into a parameter of its
// module. The generated one claims no ID.
#pragma once

#include "VXFramework/Utilities/Storage/ParamLists.h"

class LParameterizedModule;

class LNegativeParamIDTranslator {
public:
    explicit LNegativeParamIDTranslator(LParameterizedModule* module) : m_module(module) {}
    virtual ~LNegativeParamIDTranslator() = default;
    LNegativeParamIDTranslator(const LNegativeParamIDTranslator&) = delete;
    LNegativeParamIDTranslator& operator=(const LNegativeParamIDTranslator&) = delete;

    // 0 with translated := the module's own parameter that the value sets; -1 when the ID is not
    // claimed (translated := {f - 1, empty qualifier}, f - 1 wrapping in 32 bits).
    virtual int Translate(const VX::ParamDescriptor& descriptor, const VX::Variant& value,
                          VX::ParamDescriptor& translated);

protected:
    LParameterizedModule* GetModule() const { return m_module; }

private:
    LParameterizedModule* m_module;
};
