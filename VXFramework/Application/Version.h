// Small services of the application shell: the reader of a module's version resource (company,
// product name and version, which also name the program's folders and registry keys), the opening
// of a document or web address through the shell, and the parameter of a cancelable
// notification.
#pragma once

#include "VXFramework/ObjectBase/RefCountedObject.h"
#include "VXFramework/Utilities/Storage/StringT.h"

#include <memory>

namespace VX {

// One module's version resource, read whole, and the translation whose strings it answers.
class Version {
public:
    // Reads the version resource of the module's file; the translation is the first whose primary
    // language is the user's, else the system's, else English, else the first. Throws
    // Exception<std::runtime_error> with error 903 (no module file name), 902 (no version
    // resource), 901 (the resource could not be read) or 900 (no translation list), and
    // Exception<std::bad_alloc> when the block cannot be allocated.
    explicit Version(HMODULE module);
    Version(const Version&) = delete;
    Version& operator=(const Version&) = delete;

    // The string of that name in the chosen translation; empty when absent.
    StringT<WCHAR, char> GetValue(const StringT<WCHAR, char>& name) const;

    // The chosen translation's language and code page.
    WORD GetLanguage() const;
    WORD GetCodePage() const;

private:
    std::unique_ptr<BYTE[]> block;
    // The chosen entry of the translation list inside the block: language, then code page.
    const BYTE* translation = nullptr;
};

// Opens a file or web address as the shell opens it (the verb "open", no owner window): 0 when
// the shell started it, else E_FAIL.
HRESULT OpenDocument(const StringT<WCHAR, char>& document);

// The parameter of a cancelable notification: a receiver sets `cancel` to veto.
class LCancelArgs : public virtual LRefCountedObject {
public:
    static RCPtr<LCancelArgs> Create() { return RCPtr<LCancelArgs>(new LCancelArgs); }

    bool cancel = false;

protected:
    LCancelArgs() = default;
    ~LCancelArgs() override = default;
};

} // namespace VX
