// LGeneratedLeaf<Interface>: the behaviour the module generator gives each leaf (versions, driver
// standard properties, audio status) over its interface. A leaf stores nothing: values of its
// own IDs travel up to the root's cache, reads travel up the same way; it checks IDs, gives the
// defaults, and sends values of negative IDs in -256..-129 straight to the device.
#pragma once

#include "DeviceControl/GeneratedCode/Engine/Inc/NegativeParamIDTranslator.h"
#include "DeviceControl/GeneratedCode/Engine/Inc/RootModuleInterface.h"

#include <memory>

// What tells the three leaves apart: their names in messages, where they lie from the device's
// first ID, and the lines their messages name.
struct GeneratedLeafTraits {
    const char* className;
    const char* source;
    std::uint32_t deviceOffset;
    int getLocalLine;
    int setLocalLine;
    int defaultLine;
};

template <class Interface>
class LGeneratedLeaf : public Interface {
public:
    // Requires the first ID to be the root's plus the leaf's offset ("Invalid FirstParamID").
    void SetFirstParamID(LParameterizedModule* parent, std::int32_t firstParamId,
                         std::int32_t tag) override;
    // Negative IDs: -1 outside -256..-129; else sent to the device (unless it came from there)
    // and offered to the translator, 1 when it claims nothing. Own IDs go to the parent; other
    // IDs give -1.
    int SetParamValueLocal(const VX::ParamDescriptor& descriptor, const VX::Variant& value,
                           bool fromDevice) override;
    // Own IDs only; others throw.
    VX::Variant GetParamValueLocal(const VX::ParamDescriptor& descriptor) override;
    VX::Variant GetParamValueDefault(std::int32_t id) override;
    // Leaves have no sub-modules.
    virtual void CreateSubModules() {}

    void SetNegativeParamIDTranslator(std::unique_ptr<LNegativeParamIDTranslator> translator) {
        m_translator = std::move(translator);
    }

protected:
    explicit LGeneratedLeaf(const GeneratedLeafTraits& traits)
        : m_translator(std::make_unique<LNegativeParamIDTranslator>(this)), m_traits(traits) {}

private:
    [[noreturn]] void Throw(const char* method, int line, const char* detail = "") const;

    std::unique_ptr<LNegativeParamIDTranslator> m_translator;
    const GeneratedLeafTraits& m_traits;
};

// A module of class T made by its factory: created, held, then asked for its sub-modules (an
// exception releases it and passes on).
template <class T>
VX::RCPtr<T> CreateParameterModule() {
    VX::RCPtr<T> module(new T());
    module->CreateSubModules();
    return module;
}
