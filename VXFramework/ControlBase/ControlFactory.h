// LControlFactory: the one object through which skins become controls. It keeps
// - the registry of control classes (class name -> create function);
// - the string tables of the framework and the application, loaded for one language;
// - every definition the skins define (colorizers, parts, looks, look lists) and one skin root
//   per top-level skin, with the index of the current skin;
// - the reader's state while a document is parsed (SkinReader.cpp: expat calls the handlers,
//   which build descriptors element by element, with no document tree).
// Documents come from the program's VXXML resources ("::" + name) or from files. Everything runs
// on the UI thread; the factory is not locked.
#pragma once

#include "VXFramework/ControlBase/ControlDescriptor.h"
#include "VXFramework/ObjectBase/TaggableObject.h"

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace VX {

class LRootWindow;

class LControlFactory : public virtual LRefCountedObject {
public:
    using Text = StringT<WCHAR, char>;
    // An element's attributes as the parser gives them: UTF-8 name and value pairs, ended by a
    // null name. A value is converted only when it is read.
    class Attributes {
    public:
        explicit Attributes(const char* const* pairs) : pairs(pairs) {}
        // The value of the first attribute of that (ASCII) name; null when there is none.
        const char* Find(const char16_t* name) const;

    private:
        const char* const* pairs;
    };
    using LookList = LRCPtrArray<LLookDescriptor, 1, 0>;

    static RCPtr<LControlFactory> Create(const Text& applicationName);
    ~LControlFactory() override;

    // Loading. A path whose first two characters are "::" names a VXXML resource of the program
    // (ResourceName); any other path a file.
    //
    // Reads and parses one skin document: the parse's result (0 or E_FAIL); E_FAIL when the
    // resource is missing or empty, the file is empty or cannot be opened or read; E_OUTOFMEMORY
    // when the file's buffer cannot be allocated. The skin index is 0 after a parse.
    HRESULT LoadSkins(const Text& path);
    // Loads the framework's and then the application's string tables for a language, falling
    // back per document (to the primary language, then English). 0, or E_OUTOFMEMORY when a
    // file's buffer cannot be allocated; a missing or empty document is skipped; the exception of
    // a file that cannot be opened or read leaves the call.
    HRESULT LoadStringTables(const Text& frameworkPath, const Text& applicationPath, LONG localeId);
    // The resource name a "::" path asks for: the rest upper-cased, "." and " " made "_".
    static Text ResourceName(const Text& path);

    // The class registry. Registering a name again keeps the first function; both give 0.
    // E_OUTOFMEMORY when the new entry cannot be allocated (fault site "LControlFactory::Register",
    // its argument the class name).
    HRESULT RegisterControlCreateFunction(const Text& className, ControlCreateFunction function);
    // 0 and the function; throws Exception<std::runtime_error> for a name never registered.
    HRESULT GetControlCreateFunction(const Text& className, ControlCreateFunction& function) const;

    // Creation (ControlCreation.cpp). The control a descriptor describes, as a child of parent:
    // the descriptor's create function (looked up and cached on first use; the lookup throws for
    // an unregistered class) runs the whole creation; null when the function is null.
    RCPtr<LControl> CreateControl(const RCPtr<LControlDescriptor>& descriptor,
                                  const RCPtr<LControl>& parent);
    // The current skin's top-level control of that name, visible, attached to the window host;
    // null when the skin has none.
    RCPtr<LControl> CreateRootControl(const Text& name, const RCPtr<LRootWindow>& host);
    // The top-level descriptor of the control's name applied to the control again; E_FAIL for a
    // null control or a name the current skin lacks.
    HRESULT ReapplySkin(const RCPtr<LControl>& control);
    // The property table of a control: "<parent's class>|<name>", or "<application>|<name>" for
    // a top-level control; null when absent.
    RCPtr<LStringTable> GetControlStringTable(const RCPtr<LControl>& parent,
                                              const Text& name) const;
    // The top-level control of that name in the current skin, the last one of equal names; a
    // null pointer when there is none or no current skin.
    const RCPtr<LControlDescriptor>& FindTopLevelDescriptor(const Text& name) const;
    // A shallow clone of the template under a new name with the given layout.
    RCPtr<LControlDescriptor> CloneDescriptor(const RCPtr<LControlDescriptor>& templateDescriptor,
                                              const RCPtr<LLayoutDescriptor>& layout,
                                              const Text& newName) const;
    // The current skin's default font: the face when not empty, the size when at least 1.0, the
    // style when not -1 are written; 0 when any was, 1 when none was or there is no current skin.
    HRESULT GetSkinFont(Text& face, float& size, LONG& style) const;

    // New tables with a copy of the entries: "Framework", "|" + the application name, or any
    // table identifier; null when no such table was loaded.
    RCPtr<LStringTable> GetFrameworkStringTable() const;
    RCPtr<LStringTable> GetApplicationStringTable() const;
    RCPtr<LStringTable> GetStringTable(const Text& tableId) const;
    // A counted, stringable copy of a text (list items' data).
    static RCPtr<LTaggableObject> MakeStringable(const Text& text);

    // Skins: one root per top-level skin read; the index of the current one, which the
    // application sets (an index outside the roots means no current skin).
    LONG GetSkinCount() const { return static_cast<LONG>(skinRoots.GetCount()); }
    LONG GetSkinIndex() const { return skinIndex; }
    void SetSkinIndex(LONG index) { skinIndex = index; }
    const RCPtr<LControlDescriptor>& GetSkinRoot(LONG index) const;

    const Text& GetApplicationName() const { return applicationName; }
    LONG GetLocaleId() const { return localeId; }
    // The prefix of every image and mask file read from a skin: "::" for resources, else the
    // documents' folder and "\".
    void SetResourceFolder(const Text& folder) { resourceFolder = folder; }
    const Text& GetResourceFolder() const { return resourceFolder; }

    // The definitions read so far, by name.
    const std::map<Text, RCPtr<LColorizer>>& GetColorizers() const { return colorizers; }
    const std::map<Text, RCPtr<LVisualPartDescriptor>>& GetParts() const { return parts; }
    const std::map<Text, RCPtr<LLookDescriptor>>& GetLooks() const { return looks; }
    const std::map<Text, RCPtr<LookList>>& GetLookLists() const { return lookLists; }

    // The reader (SkinReader.cpp). The preparations are what LoadSkins and LoadStringTables do
    // before each parse.
    void PrepareSkinParse();
    void PrepareStringTableParse(LONG locale);
    // Parses one whole document from memory (length 0: up to its terminating 0): 0, or E_FAIL
    // on an XML error (lastErrorText and lastErrorLine say which) or when a handler threw, or
    // for a document longer than INT_MAX bytes. What was read before a failure stays.
    HRESULT ParseXML(const BYTE* buffer, ULONG length);
    const Text& GetLastErrorText() const { return lastErrorText; }
    LONG GetLastErrorLine() const { return lastErrorLine; }
    LONG GetMatchedLocales() const { return matchedLocales; }

    void XMLStartElement(const Text& name, const Attributes& attributes);
    void XMLEndElement(const Text& name);
    // Each reader leaves out unchanged and returns false when the attribute is missing.
    static bool GetAttributeText(const Attributes& attributes, const char16_t* name, Text& out);
    static bool GetAttributeBool(const Attributes& attributes, const char16_t* name, bool& out);
    static bool GetAttributeFloat(const Attributes& attributes, const char16_t* name, float& out);
    static bool GetAttributeInt(const Attributes& attributes, const char16_t* name, LONG& out);
    Text TranslateFontName(const Text& name) const;

private:
    // A document's bytes: a resource's, in place, or a file's, in an owned buffer.
    struct Document {
        const BYTE* data = nullptr;
        ULONG size = 0;
        std::unique_ptr<BYTE[]> owned;
    };

    explicit LControlFactory(const Text& name);

    // 0 with the document (empty when a resource is missing or empty); E_OUTOFMEMORY; the
    // exception of a file that cannot be opened or read.
    HRESULT ReadDocument(const Text& path, Document& document) const;
    // Parses a string-table document for a language.
    void ParseStringTables(const Document& document, LONG locale);

    static void OnXMLStartElement(void* userData, const char* name, const char** attributes);
    static void OnXMLEndElement(void* userData, const char* name);
    static void XMLCharacterData(void* userData, const char* text, int length);
    // Runs a handler; an exception stops the parser and fails the parse.
    template <class Handler>
    void Guarded(Handler handler);

    void StartSkin(const Attributes& attributes);
    void StartSubControl(const Attributes& attributes);
    void ReadLayout(LLayoutDescriptor& layout, const Attributes& attributes, bool topLevel) const;
    void ReadPendingFont(const Attributes& attributes);
    void StartLookList(const Attributes& attributes);
    void StartPart(const Attributes& attributes);
    void StartColorizer(const Attributes& attributes);
    void StartNonClientPart(const Attributes& attributes);
    void StartTextProperties(const Attributes& attributes);
    void StartLocale(const Attributes& attributes);
    void EndSubControl();
    RCPtr<LVisualPartDescriptor> FindPart(const Attributes& attributes,
                                          const char16_t* attribute) const;

    Text applicationName;
    LONG localeId = 0;
    bool localeSet = false; // before the first load, localeId takes the requested identifier
    Text resourceFolder;
    RCPtrArray<LControlDescriptor> skinRoots;
    LONG skinIndex = 0;
    std::map<Text, ControlCreateFunction> classRegistry;
    std::map<Text, LStringTable::Entries> stringTables;

    // Reader state.
    bool skipNextElement = false;
    bool stringTableMode = false;
    bool readingCreateParam = false;
    LStringTable::Entries* currentTable = nullptr;
    Text* currentText = nullptr;
    Text currentId;
    bool readingLocale = false;
    LONG matchedLocales = 0;
    RCPtr<LControlDescriptor> currentDescriptor;
    RCPtr<LLookDescriptor> currentLook;
    RCPtr<LookList> currentLookList;
    RCPtr<LStringTable> currentCreateParams;
    bool inLooks = false;
    std::map<Text, RCPtr<LColorizer>> colorizers;
    std::map<Text, RCPtr<LVisualPartDescriptor>> parts;
    std::map<Text, RCPtr<LLookDescriptor>> looks;
    std::map<Text, RCPtr<LookList>> lookLists;
    Text pendingFontName;
    float pendingFontSize = 0;
    LONG pendingFontStyle = -1;
    bool pendingFontInherits = false;
    bool pendingFontRelative = false;
    std::map<Text, Text> fontTranslations;
    std::optional<LONG> fontLocale; // none until a FontLocale with LCID
    // One entry per open SubControl: its descriptor, null for one ignored for want of context.
    std::vector<RCPtr<LControlDescriptor>> openSubControls;
    Text lastErrorText;
    LONG lastErrorLine = 0;
    void* parser = nullptr; // the expat parser of the running parse
    bool handlerFailed = false;
};

} // namespace VX
