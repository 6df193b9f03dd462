#include "DeviceControl/GeneratedCode/Engine/Inc/NegativeParamIDTranslator.h"

#include "DeviceControl/GeneratedCode/Engine/Inc/RootModuleInterface.h"

#include <cstdint>

int LNegativeParamIDTranslator::Translate(const VX::ParamDescriptor&, const VX::Variant&,
                                          VX::ParamDescriptor& translated) {
    // The ID before the module's first, in 32 bits that wrap (INT_MIN gives INT_MAX).
    translated.id =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(m_module->GetFirstParamID()) - 1u);
    translated.key.Clear();
    return -1;
}
