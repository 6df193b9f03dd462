/*
 * Turns skin and string-table documents into in-memory definitions and answers lookups on them. A
 * path goes through ReadDocument, which yields the bytes of a resource or file, then a prepare
 * step sets the reader for skins or for one language, and ParseXML fills the shared maps and skin
 * roots. The order matters: prepare before each parse, and load before any lookup. Lookups by
 * control name and the skin font start from the root that skinIndex selects, so changing the index
 * changes their answers. The class registry is independent of the documents.
 */
#include "VXFramework/ControlBase/ControlFactory.h"

#include "VXFramework/ObjectBase/Exception.h"
#include "VXFramework/Utilities/Storage/VXFile.h"
#include "VXFramework/Utilities/Storage/WrapperStringable.h"
#include "platform/base/UserFaults.h"
#include "platform/win32/Resources.h"

#include <new>

namespace VX {

namespace {

// The buffer of a document read from a file; a test makes it fail through this site.
plat::UserFaultSite bufferSite("LControlFactory::DocumentBuffer");
// The registry's allocation of a new class entry; the argument is the class name.
plat::UserFaultSite registerSite("LControlFactory::Register");

// The nothrow form makes exhaustion a null pointer, which ReadDocument turns into E_OUTOFMEMORY.
// The bytes start uninitialized, so only the part actually read may be used.
std::unique_ptr<BYTE[]> AllocateDocumentBuffer(ULONG size) {
    if (bufferSite.Fails())
        return nullptr;
    return std::unique_ptr<BYTE[]>(new (std::nothrow) BYTE[size]);
}

bool IsResourcePath(const StringT<WCHAR, char>& path) {
    return path.GetLength() >= 2 && path.c_str()[0] == u':' && path.c_str()[1] == u':';
}

// The fallback language of a first parse that matched nothing: Chinese (Traditional) for
// Taiwan, Hong Kong and Macao, else the primary language as the documents write it.
LONG FallbackLocale(LONG locale) {
    // The mask below would turn these three into 4, the same result as for 0x0804 (Simplified
    // Chinese), so they need their own identifier.
    if (locale == 0x0404 || locale == 0x0C04 || locale == 0x1404)
        return 0x7C04;
    // For example 0x0407 (German, Germany) gives 0x07.
    return locale & 0xFF;
}

// The same short form FallbackLocale gives: 0x0409 & 0xFF is 9.
constexpr LONG kEnglish = 9;

} // namespace

LControlFactory::LControlFactory(const Text& name) : applicationName(name) {}

LControlFactory::~LControlFactory() = default;

RCPtr<LControlFactory> LControlFactory::Create(const Text& applicationName) {
    return RCPtr<LControlFactory>(new LControlFactory(applicationName));
}

LControlFactory::Text LControlFactory::ResourceName(const Text& path) {
    // Drops the "::" without checking it, so the caller tests IsResourcePath first. "::main
    // skin.xml" becomes "MAIN_SKIN_XML".
    Text name = path.Mid(2).ToUpper();
    name.ReplaceChars(u". ", u'_');
    return name;
}

HRESULT LControlFactory::ReadDocument(const Text& path, Document& document) const {
    document = {};
    if (IsResourcePath(path)) {
        Text name = ResourceName(path);
        HRSRC resource = FindResourceW(nullptr, name.c_str(), u"VXXML");
        HGLOBAL loaded = resource ? LoadResource(nullptr, resource) : nullptr;
        const void* bytes = loaded ? LockResource(loaded) : nullptr;
        // A resource that fails any step leaves the document empty yet returns 0: LoadSkins treats
        // that as a failure, LoadStringTables skips it. The bytes belong to the loaded module, so
        // owned stays null and nothing is freed.
        if (bytes) {
            document.data = static_cast<const BYTE*>(bytes);
            document.size = SizeofResource(nullptr, resource);
        }
        return 0;
    }
    File file(path, Text(), File::kRead);
    ULONG length = file.GetLength();
    if (length == 0)
        return 0;
    document.owned = AllocateDocumentBuffer(length);
    if (!document.owned)
        return E_OUTOFMEMORY;
    ULONG done = 0;
    // A read may deliver less than asked, so each pass continues at offset done. With length 100,
    // reads of 60 and 40 finish the loop; 60 and then 0 leave a document of 60 bytes.
    while (done < length) {
        int read = file.Read(document.owned.get() + done, length - done, static_cast<LONG>(done));
        if (read <= 0)
            break; // the file shrank meanwhile: what was read is the document
        done += static_cast<ULONG>(read);
    }
    // data points into owned, so the Document has to outlive the parse that uses it.
    document.data = document.owned.get();
    document.size = done;
    return 0;
}

HRESULT LControlFactory::LoadSkins(const Text& path) {
    Document document;
    HRESULT result = 0;
    try {
        result = ReadDocument(path, document);
    } catch (const std::exception&) {
        return E_FAIL;
    }
    if (FAILED(result))
        return result;
    // An empty document must stop here, because ParseXML takes length 0 to mean text up to a
    // terminating 0, and data is null.
    if (document.size == 0)
        return E_FAIL;
    PrepareSkinParse();
    result = ParseXML(document.data, document.size);
    skinIndex = 0;
    return result;
}

void LControlFactory::ParseStringTables(const Document& document, LONG locale) {
    PrepareStringTableParse(locale);
    ParseXML(document.data, document.size);
}

HRESULT LControlFactory::LoadStringTables(const Text& frameworkPath, const Text& applicationPath,
                                          LONG requested) {
    if (!localeSet) {
        localeId = requested;
        localeSet = true;
    }
    Document framework;
    if (HRESULT result = ReadDocument(frameworkPath, framework); FAILED(result))
        return result;
    if (framework.size != 0) {
        ParseStringTables(framework, requested);
        // Each further pass runs only while nothing matched: a request for 0x0407 tries 0x0407,
        // then 7, then 9.
        if (matchedLocales == 0)
            ParseStringTables(framework, FallbackLocale(requested));
        if (matchedLocales == 0)
            ParseStringTables(framework, kEnglish);
    }
    // Releases the framework file's buffer before the application's document is read.
    framework = {};

    Document application;
    if (HRESULT result = ReadDocument(applicationPath, application); FAILED(result))
        return result;
    if (application.size != 0) {
        ParseStringTables(application, localeId);
        if (matchedLocales == 0)
            ParseStringTables(application, kEnglish);
    }
    return 0;
}

HRESULT LControlFactory::RegisterControlCreateFunction(const Text& className,
                                                       ControlCreateFunction function) {
    try {
        // Throws what a real failed allocation in emplace would throw, so both take the same path
        // to E_OUTOFMEMORY. A failed emplace leaves the registry as it was.
        if (registerSite.Fails(std::u16string_view(className.c_str(), className.GetLength())))
            throw std::bad_alloc();
        classRegistry.emplace(className, function);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return 0;
}

HRESULT LControlFactory::GetControlCreateFunction(const Text& className,
                                                  ControlCreateFunction& function) const {
    auto found = classRegistry.find(className);
    if (found == classRegistry.end())
        ThrowException<std::runtime_error>(
            {"VX::LControlFactory::GetControlCreateFunction", "ControlBase\\ControlFactory", 51});
    function = found->second;
    return 0;
}

const RCPtr<LControlDescriptor>& LControlFactory::GetSkinRoot(LONG index) const {
    // The function returns a reference, so "none" needs an object that outlives the call.
    static const RCPtr<LControlDescriptor> none;
    if (index < 0 || index >= GetSkinCount())
        return none;
    return skinRoots.GetAt(static_cast<ULONG>(index));
}

const RCPtr<LControlDescriptor>& LControlFactory::FindTopLevelDescriptor(const Text& name) const {
    static const RCPtr<LControlDescriptor> none;
    const RCPtr<LControlDescriptor>& root = GetSkinRoot(skinIndex);
    if (!root)
        return none;
    // Walks backwards so that the last of equal names wins. The test precedes the decrement's use,
    // so a count of 3 visits 2, 1, 0 and a count of 0 visits nothing, despite the unsigned index.
    for (ULONG i = root->children.GetCount(); i-- > 0;) {
        const RCPtr<LControlDescriptor>& child = root->children.GetAt(i);
        if (child && child->name == name)
            return child;
    }
    return none;
}

RCPtr<LControlDescriptor>
LControlFactory::CloneDescriptor(const RCPtr<LControlDescriptor>& templateDescriptor,
                                 const RCPtr<LLayoutDescriptor>& layout,
                                 const Text& newName) const {
    // The template must not be null. Name and layout are replaced on the clone alone, so one
    // template can serve many clones.
    RCPtr<LControlDescriptor> clone = templateDescriptor->Clone();
    clone->name = newName;
    clone->layout = layout;
    return clone;
}

HRESULT LControlFactory::GetSkinFont(Text& face, float& size, LONG& style) const {
    const RCPtr<LControlDescriptor>& root = GetSkinRoot(skinIndex);
    if (!root || !root->skin)
        return 1;
    const LSkinDescriptor& skin = *root->skin;
    // Outputs the skin does not define keep the caller's values, so defaults can be set
    // beforehand: a skin with only a size of 12 changes size and still returns 0.
    bool written = false;
    if (!skin.fontName.IsEmpty()) {
        face = skin.fontName;
        written = true;
    }
    if (skin.fontSize >= 1.0f) {
        size = skin.fontSize;
        written = true;
    }
    if (skin.fontStyle != -1) {
        style = skin.fontStyle;
        written = true;
    }
    return written ? 0 : 1;
}

RCPtr<LStringTable> LControlFactory::GetStringTable(const Text& tableId) const {
    auto found = stringTables.find(tableId);
    if (found == stringTables.end())
        return nullptr;
    return LStringTable::Create(found->second);
}

RCPtr<LStringTable> LControlFactory::GetFrameworkStringTable() const {
    return GetStringTable(u"Framework");
}

RCPtr<LStringTable> LControlFactory::GetApplicationStringTable() const {
    // The "|" is part of the key: an application named "Demo" finds its table under "|Demo".
    return GetStringTable(Text(u"|") + applicationName);
}

RCPtr<LTaggableObject> LControlFactory::MakeStringable(const Text& text) {
    return RCPtr<LTaggableObject>(LWrapperStringable<>::Create(text).Get());
}

} // namespace VX
