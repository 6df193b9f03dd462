/*
 * Holds the behaviour shared by the three leaf modules, which differ here only in interface and
 * traits. SetFirstParamID fixes where a leaf starts, and the other methods test IDs against that
 * range before passing them to the interface base. Setting a foreign ID returns -1, while reading
 * one throws. Negative IDs take a separate path that can forward the value to the device and then
 * translate the ID.
 */
#include "DeviceControl/GeneratedCode/Engine/Inc/GeneratedLeaf.h"

#include "DeviceControl/GeneratedCode/Engine/Inc/DeviceCommunicationInterface.h"
#include "DeviceControl/GeneratedCode/Engine/Inc/ParamDefaults.h"
#include "DeviceControl/GeneratedCode/Engine/Inc/RootModule.h"
#include "VXFramework/ObjectBase/Exception.h"

#include <string>

using VX::ParamDescriptor;
using VX::Variant;

template <class Interface>
void LGeneratedLeaf<Interface>::Throw(const char* method, int line, const char* detail) const {
    std::string operation = std::string(m_traits.className) + "::" + method;
    VX::ThrowException<std::logic_error>({operation, m_traits.source, line}, detail);
}

template <class Interface>
void LGeneratedLeaf<Interface>::SetFirstParamID(LParameterizedModule* parent,
                                                std::int32_t firstParamId, std::int32_t tag) {
    Interface::SetFirstParamID(parent, firstParamId, tag);
    // Added as unsigned, so a sum past the largest ID wraps instead of overflowing a signed
    // integer.
    auto expected =
        static_cast<std::uint32_t>(this->GetRoot()->GetFirstParamID()) + m_traits.deviceOffset;
    if (static_cast<std::uint32_t>(firstParamId) != expected)
        Throw("SetFirstParamID", 72, "Invalid FirstParamID");
}

template <class Interface>
int LGeneratedLeaf<Interface>::SetParamValueLocal(const ParamDescriptor& descriptor,
                                                  const Variant& value, bool fromDevice) {
    if (descriptor.id < 0) {
        if (!IsTranslatableParamID(descriptor.id))
            return -1;
        // Values that came from the device are not sent back to it. Others are sent before
        // translation, so a failed translation does not hold them back.
        if (!fromDevice) {
            auto* root = dynamic_cast<LRootModule*>(this->GetRoot());
            if (VX::RCPtr<LDeviceCommunicationInterface> sender =
                    root ? root->GetParamSender() : nullptr)
                sender->SetParamValue(descriptor, value);
        }
        ParamDescriptor translated;
        if (m_translator->Translate(descriptor, value, translated) < 0)
            return 1;
        if (!this->IsOwnParamID(translated.id))
            Throw("SetParamValueLocal", m_traits.setLocalLine);
        return Interface::SetParamValueLocal(translated, value, fromDevice);
    }
    if (!this->IsOwnParamID(descriptor.id))
        return -1;
    return Interface::SetParamValueLocal(descriptor, value, fromDevice);
}

template <class Interface>
Variant LGeneratedLeaf<Interface>::GetParamValueLocal(const ParamDescriptor& descriptor) {
    if (!this->IsOwnParamID(descriptor.id))
        Throw("GetParamValueLocal", m_traits.getLocalLine);
    return Interface::GetParamValueLocal(descriptor);
}

template <class Interface>
Variant LGeneratedLeaf<Interface>::GetParamValueDefault(std::int32_t id) {
    if (!this->IsOwnParamID(id))
        Throw("GetParamValueDefault", m_traits.defaultLine);
    // Turns the ID into a device-wide offset. For a leaf at device offset 2 with first ID 102, ID
    // 104 gives 2 + 2 = 4, the sample rate's default.
    std::uint32_t offset =
        static_cast<std::uint32_t>(id) - static_cast<std::uint32_t>(this->GetFirstParamID());
    return GetDeviceParamDefault(m_traits.deviceOffset + offset);
}

template class LGeneratedLeaf<IVersions>;
template class LGeneratedLeaf<IDriverStandardProperties>;
template class LGeneratedLeaf<IAudioStatus>;
