#include "DeviceControl/GeneratedCode/Engine/Inc/NegativeParamIDTranslator.h"

#include "DeviceControl/GeneratedCode/Engine/Inc/RootModuleInterface.h"

int LNegativeParamIDTranslator::Translate(const VX::ParamDescriptor&, const VX::Variant&,
                                          VX::ParamDescriptor& translated) {
    translated.id = m_module->GetFirstParamID() - 1;
    translated.key.Clear();
    return -1;
}
