// The reader of skin and string-table documents: expat parses the whole document from memory
// and calls the three handlers below, which keep their state in the factory and build the
// descriptors element by element. Elements are recognised by name wherever they stand; one
// that has no context where it stands (a SubControl outside any skin, a ClientPart before any
// look, a Locale before any StringTable, ...) is ignored and the document is read on.
// No handler lets an exception cross expat's C frames: it stops the parser instead.
#include "VXFramework/ControlBase/ControlFactory.h"
#include "VXFramework/ControlBase/SkinValues.h"
#include "VXFramework/ObjectBase/Exception.h"

#include <climits>
#include <cstring>
#include <expat.h>

namespace VX {

namespace {

using Text = LControlFactory::Text;

// Bounds the NumLooks attribute, which sizes a new look list before a single one of its Look
// elements has been read.
constexpr LONG kMaxLooks = 0xFFFF; // the largest value of the "0x" integer form

} // namespace

// Attribute readers.

const char* LControlFactory::Attributes::Find(const char16_t* name) const {
    // Expat passes names and values alternately in one array that ends with a null name, hence the
    // step of two. The inner loop stops at the first difference or at the end of the sought name,
    // and both strings must end there: "Name" does not match "NameX", because 'X' is left over.
    // The cast keeps bytes above 0x7F from turning negative in the comparison.
    for (const char* const* a = pairs; a[0] && a[1]; a += 2) {
        const char* c = a[0];
        const char16_t* n = name;
        while (*n && static_cast<unsigned char>(*c) == *n) {
            ++c;
            ++n;
        }
        if (*n == 0 && *c == 0)
            return a[1];
    }
    return nullptr;
}

// Like the other attribute readers, returns false and leaves out untouched when the attribute is
// absent. Callers rely on both: they preset a default and ignore the result, or chain the calls
// with && to demand a whole group of attributes.
bool LControlFactory::GetAttributeText(const Attributes& attributes, const char16_t* name,
                                       Text& out) {
    const char* value = attributes.Find(name);
    if (!value)
        return false;
    out = Text(value);
    return true;
}

bool LControlFactory::GetAttributeBool(const Attributes& attributes, const char16_t* name,
                                       bool& out) {
    const char* value = attributes.Find(name);
    if (!value)
        return false;
    out = SkinValues::ToBool(Text(value));
    return true;
}

bool LControlFactory::GetAttributeFloat(const Attributes& attributes, const char16_t* name,
                                        float& out) {
    const char* value = attributes.Find(name);
    if (!value)
        return false;
    out = SkinValues::ToReal(Text(value));
    return true;
}

bool LControlFactory::GetAttributeInt(const Attributes& attributes, const char16_t* name,
                                      LONG& out) {
    const char* value = attributes.Find(name);
    if (!value)
        return false;
    out = SkinValues::ToInteger(Text(value));
    return true;
}

namespace {

// The decimal form, for the attributes that never take "0x" (positions, sizes, Z order, tab stop,
// look-list index).
bool GetAttributeDecimal(const LControlFactory::Attributes& attributes, const char16_t* name,
                         LONG& out) {
    const char* value = attributes.Find(name);
    if (!value)
        return false;
    out = SkinValues::ToDecimal(Text(value));
    return true;
}

// Reads through a LONG, so a double field still takes its value from the integer form; out stays
// as it was when the attribute is absent.
bool GetAttributeDecimal(const LControlFactory::Attributes& attributes, const char16_t* name,
                         double& out) {
    LONG value = 0;
    if (!GetAttributeDecimal(attributes, name, value))
        return false;
    out = value;
    return true;
}

} // namespace

// A name without an entry comes back unchanged. The entries are those gathered from FontXLat
// elements since the last root skin began, so the result depends on how far the document has been
// read.
Text LControlFactory::TranslateFontName(const Text& name) const {
    auto found = fontTranslations.find(name);
    return found == fontTranslations.end() ? name : found->second;
}

// Parsing.

void LControlFactory::PrepareSkinParse() {
    // Clears the context an earlier parse may have left. The null descriptor matters most: it
    // makes the next Skin element start a new root instead of being taken for some control's own
    // skin. The maps of parts, colorizers, looks and look lists are not touched here.
    stringTableMode = false;
    readingCreateParam = false;
    inLooks = false;
    currentDescriptor = nullptr;
    openSubControls.clear();
}

// Switches the shared handlers to string tables and names the one locale whose texts are kept.
// matchedLocales restarts at zero and counts the Locale elements that matched. The same localeId
// later decides which FontXLat elements apply in a skin document.
void LControlFactory::PrepareStringTableParse(LONG locale) {
    stringTableMode = true;
    localeId = locale;
    localeSet = true;
    readingLocale = false;
    currentTable = nullptr;
    currentText = nullptr;
    matchedLocales = 0;
}

HRESULT LControlFactory::ParseXML(const BYTE* buffer, ULONG length) {
    // Makes XMLStartElement swallow the first start tag, the document's root element, whatever its
    // name is. It has to be set again for each document.
    skipNextElement = true;
    if (!buffer)
        return E_FAIL;
    // A length of 0 means the buffer is text ending in a zero byte, so such a buffer must be
    // terminated. The size is then checked against INT_MAX because XML_Parse takes an int.
    size_t size = length != 0 ? length : std::strlen(reinterpret_cast<const char*>(buffer));
    if (size > static_cast<size_t>(INT_MAX))
        return E_FAIL;
    XML_Parser xml = XML_ParserCreate(nullptr);
    if (!xml)
        return E_FAIL;
    XML_SetUserData(xml, this);
    XML_SetElementHandler(xml, OnXMLStartElement, OnXMLEndElement);
    XML_SetCharacterDataHandler(xml, XMLCharacterData);
    // Guarded needs the parser to stop it from inside a handler, so it is stored, and the failure
    // flag cleared, before XML_Parse makes the first callback.
    parser = xml;
    handlerFailed = false;
    HRESULT result = 0;
    if (XML_Parse(xml, reinterpret_cast<const char*>(buffer), static_cast<int>(size), 1) ==
        XML_STATUS_ERROR) {
        result = E_FAIL;
        // When a handler stopped the parse, expat reports just that it was aborted, which says
        // nothing about the cause. The text and line are therefore recorded for expat's own errors
        // alone, and must be read before the parser is freed.
        if (!handlerFailed) {
            lastErrorText = Text(XML_ErrorString(XML_GetErrorCode(xml)));
            lastErrorLine = static_cast<LONG>(XML_GetCurrentLineNumber(xml));
        }
    }
    if (handlerFailed)
        result = E_FAIL;
    parser = nullptr;
    XML_ParserFree(xml);
    // A parse that ended early leaves controls open: each is finished as its end tag would,
    // so that every control descriptor has a skin and a layout.
    while (!openSubControls.empty())
        EndSubControl();
    // A table filled by this parse is not filled by the next one.
    currentTable = nullptr;
    currentText = nullptr;
    readingLocale = false;
    return result;
}

template <class Handler>
void LControlFactory::Guarded(Handler handler) {
    // Expat may still deliver a callback or two after XML_StopParser, for instance the end of an
    // empty element. They are dropped here, so nothing more is built on the state the failed
    // handler left.
    if (handlerFailed)
        return;
    try {
        handler();
    } catch (...) {
        handlerFailed = true;
        // XML_FALSE makes the stop final rather than a suspension, so XML_Parse returns an error
        // and ParseXML gives E_FAIL.
        XML_StopParser(static_cast<XML_Parser>(parser), XML_FALSE);
    }
}

void LControlFactory::OnXMLStartElement(void* userData, const char* name, const char** attributes) {
    // The user data is the factory that ParseXML registered. Expat's name and attribute strings
    // last only for the duration of the callback, so whatever is kept must be copied into a Text
    // before it returns.
    auto* factory = static_cast<LControlFactory*>(userData);
    factory->Guarded([&] {
        // A repeated name keeps its first value.
        factory->XMLStartElement(Text(name), Attributes(attributes));
    });
}

void LControlFactory::OnXMLEndElement(void* userData, const char* name) {
    auto* factory = static_cast<LControlFactory*>(userData);
    factory->Guarded([&] { factory->XMLEndElement(Text(name)); });
}

void LControlFactory::XMLCharacterData(void* userData, const char* text, int length) {
    auto* factory = static_cast<LControlFactory*>(userData);
    factory->Guarded([&] {
        // Most text is the layout between elements and the other languages' texts: only what
        // is kept is converted.
        if (factory->stringTableMode) {
            // Expat may deliver one text in several pieces, for example around a line break or an
            // entity, so the pieces are appended. Text outside a matching Locale is dropped
            // without being converted.
            if (factory->readingLocale && factory->currentText)
                factory->currentText->Append(Text(text, length));
        } else if (factory->readingCreateParam && factory->currentCreateParams) {
            // Each piece replaces the value: a value is one line without entities.
            factory->currentCreateParams->SetString(factory->currentId, Text(text, length));
        }
    });
}

// Elements.

void LControlFactory::XMLStartElement(const Text& name, const Attributes& attributes) {
    if (skipNextElement) {
        skipNextElement = false;
        return;
    }
    // Handled ahead of the mode test, so both kinds of document can set the name. StartSkin gives
    // it to the root descriptors it creates, so it has to be read before the Skin element.
    if (name == u"Application") {
        Text newName;
        if (GetAttributeText(attributes, u"Name", newName) && newName != applicationName)
            applicationName = newName;
        return;
    }
    if (stringTableMode) {
        if (name == u"StringTable") {
            Text id;
            GetAttributeText(attributes, u"ID", id);
            // Creates the table on first sight and finds it again later, so a second StringTable
            // element with the same ID goes on filling the same table.
            currentTable = &stringTables[id];
        } else if (name == u"String") {
            // Only remembers the ID; no entry is made until StartLocale finds a matching Locale,
            // so a string without a text for the wanted locale adds nothing to the table.
            GetAttributeText(attributes, u"ID", currentId);
        } else if (name == u"Locale") {
            StartLocale(attributes);
        }
        return;
    }
    if (name == u"Skins") {
    } else if (name == u"Skin") {
        StartSkin(attributes);
    } else if (name == u"FontLocale") {
        LONG lcid = 0;
        if (GetAttributeInt(attributes, u"LCID", lcid))
            fontLocale = lcid;
    } else if (name == u"FontXLat") {
        // FontXLat counts only below a FontLocale of the wanted locale: with localeId 1033, the
        // entries that follow a FontLocale of 1041 are skipped until another FontLocale brings
        // 1033.
        if (fontLocale != localeId)
            return;
        Text face;
        Text substitute;
        GetAttributeText(attributes, u"Name", face);
        GetAttributeText(attributes, u"XLat", substitute);
        fontTranslations.emplace(face, substitute);
        // The root skin's font name was read from the Skin start tag, before any of its
        // translations were known, so it is corrected here. Controls opened later get theirs
        // translated in StartSkin.
        if (currentDescriptor && currentDescriptor->skin &&
            currentDescriptor->skin->fontName == face)
            currentDescriptor->skin->fontName = substitute;
    } else if (name == u"SubControl") {
        StartSubControl(attributes);
    } else if (name == u"CreateParamList") {
        // Each list starts with a fresh table, which the CreateParam elements fill and the end tag
        // hands to the current control. Without the new table, values would run from one control
        // into the next.
        currentCreateParams = LStringTable::Create({});
    } else if (name == u"CreateParam") {
        // Text is kept only between the tags of a CreateParam that has an ID, since the ID is the
        // key under which XMLCharacterData stores it.
        if (GetAttributeText(attributes, u"ID", currentId))
            readingCreateParam = true;
    } else if (name == u"LookList") {
        StartLookList(attributes);
    } else if (name == u"LookLists") {
        // Drops the control context: the LookList elements that follow are registered by name, but
        // StartLookList no longer assigns them to a skin.
        currentDescriptor = nullptr;
    } else if (name == u"Look") {
        Text lookName;
        if (!GetAttributeText(attributes, u"Name", lookName))
            return;
        // Look has two meanings. Inside Looks it defines a look, and the part and text elements
        // after it go to currentLook; elsewhere it refers to a defined look by name and puts it in
        // a slot of the current list.
        if (inLooks) {
            currentLook = LLookDescriptor::Create(lookName);
            // emplace keeps the first look of a name. A repeated definition still becomes
            // currentLook and takes the elements that follow, but references by name go on finding
            // the first one.
            looks.emplace(lookName, currentLook);
            return;
        }
        // Looks must be defined before lists refer to them. The index counts from zero and is
        // checked before use: a list with NumLooks 3 takes 0 to 2, and an entry with -1, 3 or an
        // unknown look name changes nothing. Slots that are not filled stay as the list was
        // created.
        LONG index = 0;
        auto look = looks.find(lookName);
        if (currentLookList && GetAttributeDecimal(attributes, u"Index", index) &&
            look != looks.end() && index >= 0 &&
            static_cast<ULONG>(index) < currentLookList->GetCount())
            currentLookList->GetAt(static_cast<ULONG>(index)) = look->second;
    } else if (name == u"Looks") {
        inLooks = true;
    } else if (name == u"ClientPart") {
        // A client part counts only when it names a known part and gives all four offsets;
        // otherwise the look's client part stays as it is. It is attached to all edges and passes
        // no size of its own, so it follows the size of the look.
        LONG offsets[4] = {};
        RCPtr<LVisualPartDescriptor> part = FindPart(attributes, u"Name");
        if (currentLook && part && GetAttributeInt(attributes, u"OffsetLeft", offsets[0]) &&
            GetAttributeInt(attributes, u"OffsetTop", offsets[1]) &&
            GetAttributeInt(attributes, u"OffsetRight", offsets[2]) &&
            GetAttributeInt(attributes, u"OffsetBottom", offsets[3]))
            currentLook->SetClientPart(LDockedPart::Create(part, LDockedPart::kAll, offsets[0],
                                                           offsets[1], offsets[2], offsets[3],
                                                           false, 0, false, 0));
    } else if (name == u"TextProperties") {
        StartTextProperties(attributes);
    } else if (name == u"NonClientParts") {
    } else if (name == u"NonClientPart") {
        StartNonClientPart(attributes);
    } else if (name == u"Parts") {
    } else if (name == u"Part") {
        StartPart(attributes);
    } else if (name == u"Colorizers") {
    } else if (name == u"Colorizer") {
        StartColorizer(attributes);
    }
}

void LControlFactory::XMLEndElement(const Text& name) {
    // Any end tag closes the text, whichever element it belongs to. This keeps the white space
    // between Locale, String and StringTable elements out of the string read last.
    if (stringTableMode) {
        readingLocale = false;
        return;
    }
    if (name == u"SubControl") {
        EndSubControl();
    } else if (name == u"Skin") {
        // Only the end of the root's Skin drops the context. A control's own Skin element also
        // ends here, but there the current descriptor is the control, which must stay current for
        // the elements after it.
        if (currentDescriptor && currentDescriptor.Get() == GetSkinRoot(skinIndex).Get())
            currentDescriptor = nullptr;
    } else if (name == u"CreateParamList") {
        if (currentDescriptor)
            currentDescriptor->SetCreateParams(currentCreateParams);
    } else if (name == u"CreateParam") {
        readingCreateParam = false;
    } else if (name == u"Looks") {
        inLooks = false;
    }
}

void LControlFactory::StartLocale(const Attributes& attributes) {
    LONG lcid = 0;
    // A Locale counts only inside a known table and for the exact locale that was asked for; there
    // is no fallback to a related language.
    if (!currentTable || !GetAttributeInt(attributes, u"LCID", lcid) || lcid != localeId)
        return;
    ++matchedLocales;
    readingLocale = true;
    // try_emplace leaves an existing entry alone, so the characters that follow are appended to
    // any text already stored under this ID.
    currentText = &currentTable->try_emplace(currentId).first->second;
}

void LControlFactory::StartSkin(const Attributes& attributes) {
    Text skinName;
    GetAttributeText(attributes, u"Name", skinName);
    RCPtr<LSkinDescriptor> skin = LSkinDescriptor::Create(skinName);
    // Without a current descriptor this is a root skin: it gets a descriptor of class Application,
    // which StartSubControl recognises as the parent of top-level controls, and its font comes
    // from its own attributes. Otherwise the element is the skin of the control being read.
    if (!currentDescriptor) {
        currentDescriptor = LControlDescriptor::Create(u"Application", applicationName, nullptr);
        // The index is kept so that XMLEndElement can tell this root's end tag from that of a
        // control's skin.
        skinIndex = skinRoots.AppendItem(currentDescriptor);
        GetAttributeText(attributes, u"FontName", skin->fontName);
        GetAttributeFloat(attributes, u"FontSize", skin->fontSize);
        GetAttributeInt(attributes, u"FontStyle", skin->fontStyle);
        // Font translations belong to one root skin; clearing them keeps the previous skin's
        // substitutes from applying to this one.
        fontTranslations.clear();
    } else {
        // The font attributes stand on the SubControl tag, and ReadPendingFont saved them until
        // now. They are those of the last SubControl opened, so a control's Skin element must come
        // before its nested controls.
        skin->fontName = TranslateFontName(pendingFontName);
        skin->fontSize = pendingFontSize;
        skin->fontStyle = pendingFontStyle;
        skin->fontInheritsFromParent = pendingFontInherits;
        skin->fontSizeIsRelative = pendingFontRelative;
        Text listName;
        if (GetAttributeText(attributes, u"LookList", listName)) {
            // The list must already be registered; an unknown name leaves lookList null, which
            // means a control without looks.
            auto list = lookLists.find(listName);
            if (list != lookLists.end())
                skin->lookList = list->second;
        }
    }
    currentDescriptor->SetSkinDescriptor(skin);
}

void LControlFactory::StartSubControl(const Attributes& attributes) {
    Text className;
    Text controlName;
    // Class and Name are mandatory. The exception is caught in Guarded, which stops the parser, so
    // a control without either makes the whole parse return E_FAIL.
    if (!GetAttributeText(attributes, u"Class", className) ||
        !GetAttributeText(attributes, u"Name", controlName))
        ThrowException<std::runtime_error>(
            {"VX::LControlFactory::XMLStartElement", "ControlBase\\ControlFactory", 1085},
            "Bad Subcontrol Element");
    if (!currentDescriptor) {
        // A null entry keeps the stack level with the tags: the end tag of this ignored control
        // pops the null and not an outer control.
        openSubControls.push_back(nullptr);
        return;
    }
    RCPtr<LControlDescriptor> descriptor =
        LControlDescriptor::Create(className, controlName, currentDescriptor.Get());
    currentDescriptor->AddChild(descriptor);
    // Must be worked out before currentDescriptor moves on to the new control, because it asks
    // about the parent.
    bool topLevel = currentDescriptor->className == u"Application";
    currentDescriptor = descriptor;
    openSubControls.push_back(descriptor);
    // Every control gets a layout even when it has no layout attributes; the sort in EndSubControl
    // reads the layout of each child without testing it.
    RCPtr<LLayoutDescriptor> layout = LLayoutDescriptor::Create();
    descriptor->SetLayoutDescriptor(layout);
    ReadLayout(*layout, attributes, topLevel);
    ReadPendingFont(attributes);
}

void LControlFactory::ReadLayout(LLayoutDescriptor& layout, const Attributes& attributes,
                                 bool topLevel) const {
    // Fields whose attributes are absent keep the defaults of the new layout descriptor. For a
    // top-level control, TabStop and IsVisible are ignored even when present, so those two fields
    // stay at their defaults.
    GetAttributeBool(attributes, u"ClipToParent", layout.clipToParent);
    GetAttributeDecimal(attributes, u"Z_Order", layout.zOrder);
    if (!topLevel)
        GetAttributeDecimal(attributes, u"TabStop", layout.tabStop);
    GetAttributeInt(attributes, u"LayoutOrder", layout.layoutOrder);
    if (!topLevel)
        GetAttributeBool(attributes, u"IsVisible", layout.isVisible);
    GetAttributeFloat(attributes, u"XPlacementAnchor", layout.xPosition.anchor);
    GetAttributeFloat(attributes, u"YPlacementAnchor", layout.yPosition.anchor);
    GetAttributeBool(attributes, u"XIsDocked", layout.xIsDocked);
    GetAttributeBool(attributes, u"YIsDocked", layout.yIsDocked);
    Text reference;
    struct Axis {
        const char16_t* prefix;
        LPositionSpec& position;
        LSizeSpec& size;
    };
    for (const Axis& axis :
         {Axis{u"X", layout.xPosition, layout.xSize}, Axis{u"Y", layout.yPosition, layout.ySize}}) {
        // The attribute names are built from the axis letter, so "X" gives XPositionToControl,
        // XPositionRel and XPositionAbs, and one loop body serves both axes. The Axis members are
        // references, so the values land directly in the layout.
        Text x(axis.prefix);
        if (GetAttributeText(attributes, (x + u"PositionToControl").c_str(), reference)) {
            axis.position.kind = SkinValues::ToPositionKind(reference);
            // The text is kept as a control name only when ToPositionKind classes it as one; for
            // the other kinds the kind alone carries the meaning.
            if (axis.position.kind == LPositionSpec::kNamed)
                axis.position.control = reference;
        }
        GetAttributeFloat(attributes, (x + u"PositionRel").c_str(), axis.position.rel);
        GetAttributeDecimal(attributes, (x + u"PositionAbs").c_str(), axis.position.abs);
    }
    for (const Axis& axis :
         {Axis{u"X", layout.xPosition, layout.xSize}, Axis{u"Y", layout.yPosition, layout.ySize}}) {
        Text x(axis.prefix);
        if (GetAttributeText(attributes, (x + u"SizeToControl").c_str(), reference)) {
            axis.size.kind = SkinValues::ToSizeKind(reference);
            if (axis.size.kind == LSizeSpec::kNamed)
                axis.size.control = reference;
        }
        GetAttributeFloat(attributes, (x + u"SizeRel").c_str(), axis.size.rel);
        GetAttributeDecimal(attributes, (x + u"SizeAbs").c_str(), axis.size.abs);
    }
    struct Limit {
        const char16_t* prefix;
        LSizeLimitSpec& record;
    };
    for (const Limit& limit :
         {Limit{u"XMinSize", layout.xMinSize}, Limit{u"YMinSize", layout.yMinSize},
          Limit{u"XMaxSize", layout.xMaxSize}, Limit{u"YMaxSize", layout.yMaxSize}}) {
        // Same scheme with longer prefixes: "XMinSize" gives XMinSizeToControl, XMinSizeRel and
        // XMinSizeAbs.
        Text prefix(limit.prefix);
        if (GetAttributeText(attributes, (prefix + u"ToControl").c_str(), reference)) {
            limit.record.named = SkinValues::ToLimitNamed(reference);
            if (limit.record.named)
                limit.record.control = reference;
        }
        GetAttributeFloat(attributes, (prefix + u"Rel").c_str(), limit.record.rel);
        GetAttributeDecimal(attributes, (prefix + u"Abs").c_str(), limit.record.abs);
    }
    GetAttributeText(attributes, u"TextDecoration", layout.textDecoration);
    if (GetAttributeText(attributes, u"TextOverflowXType", reference))
        SkinValues::ToTextOverflowX(reference, layout.textOverflowXType);
    if (GetAttributeText(attributes, u"TextOverflowYType", reference))
        SkinValues::ToTextOverflowY(reference, layout.textOverflowYType);
}

void LControlFactory::ReadPendingFont(const Attributes& attributes) {
    // Each value is reset before it is read, because an absent attribute leaves its variable alone
    // and the previous control's font would otherwise carry over. The resets are the "unset"
    // values of LSkinDescriptor: size 0 and style -1.
    pendingFontInherits = false;
    GetAttributeBool(attributes, u"FontInheritsFromParent", pendingFontInherits);
    pendingFontRelative = false;
    GetAttributeBool(attributes, u"FontSizeIsRelative", pendingFontRelative);
    pendingFontName = Text();
    GetAttributeText(attributes, u"FontName", pendingFontName);
    pendingFontSize = 0;
    // Without a FontSize there is nothing to scale by, so the relative flag is dropped even if the
    // element set it.
    if (!GetAttributeFloat(attributes, u"FontSize", pendingFontSize))
        pendingFontRelative = false;
    pendingFontStyle = -1;
    GetAttributeInt(attributes, u"FontStyle", pendingFontStyle);
}

// Also called by ParseXML for controls left open, one stack entry per call, so it must pop an
// entry each time for that loop to end.
void LControlFactory::EndSubControl() {
    if (openSubControls.empty())
        return;
    RCPtr<LControlDescriptor> ended = std::move(openSubControls.back());
    openSubControls.pop_back();
    if (!ended)
        return;
    LControlDescriptor& control = *ended;
    if (!control.skin)
        control.SetSkinDescriptor(LSkinDescriptor::Create(Text()));
    // Ascending layout order; equal orders keep document order (a stable insertion sort).
    RCPtrArray<LControlDescriptor>& children = control.children;
    // Orders 2, 1, 1 become 1, 2, 1 and then 1, 1, 2; the last child stops behind the equal one
    // because the test is <=. The children's own children are already in order, as their end tags
    // came earlier.
    for (ULONG i = 1; i < children.GetCount(); ++i) {
        for (ULONG j = i; j > 0; --j) {
            if (children.GetAt(j - 1)->layout->layoutOrder <=
                children.GetAt(j)->layout->layoutOrder)
                break;
            children.Swap(j - 1, j);
        }
    }
    // A document that broke the nesting inside the control (a LookLists element) left the
    // reader without context, and it stays so.
    if (currentDescriptor.Get() == &control)
        currentDescriptor = control.parent;
}

void LControlFactory::StartLookList(const Attributes& attributes) {
    Text listName;
    LONG count = 0;
    if (!GetAttributeText(attributes, u"Name", listName) ||
        !GetAttributeInt(attributes, u"NumLooks", count) || count < 0 || count > kMaxLooks)
        return;
    RCPtr<LookList> list;
    auto existing = lookLists.find(listName);
    // A list already registered under the name is shared as it stands. Clearing currentLookList
    // makes the Look entries of this element have no effect, so they cannot change a list that
    // other skins use; its NumLooks is not compared with the existing size either.
    if (existing != lookLists.end()) {
        list = existing->second;
        currentLookList = nullptr;
    } else {
        list = RCPtr<LookList>(new LookList(static_cast<ULONG>(count)));
        currentLookList = list;
        lookLists.emplace(listName, list);
    }
    // Inside a control the list goes to its skin at once, which requires the Skin element to have
    // come first.
    if (currentDescriptor && currentDescriptor->skin)
        currentDescriptor->skin->lookList = list;
}

// Null means either that the attribute is absent or that no part of that name has been read yet;
// callers treat both alike. Parts must therefore come before the looks that name them.
RCPtr<LVisualPartDescriptor> LControlFactory::FindPart(const Attributes& attributes,
                                                       const char16_t* attribute) const {
    Text partName;
    if (!GetAttributeText(attributes, attribute, partName))
        return nullptr;
    auto found = parts.find(partName);
    return found == parts.end() ? nullptr : found->second;
}

void LControlFactory::StartTextProperties(const Attributes& attributes) {
    float leftRel = 0, rightRel = 0, topRel = 0, bottomRel = 0, hAlign = 0, vAlign = 0;
    LONG leftAbs = 0, rightAbs = 0, topAbs = 0, bottomAbs = 0;
    RCPtr<LVisualPartDescriptor> foreground = FindPart(attributes, u"TextForegroundPart");
    // All or nothing: the values are read into locals, and one missing attribute or an unknown
    // foreground part leaves the look's text properties as they were. A look that had none then
    // still reports no text.
    if (!currentLook || !foreground || !GetAttributeFloat(attributes, u"TextLeftRel", leftRel) ||
        !GetAttributeFloat(attributes, u"TextRightRel", rightRel) ||
        !GetAttributeFloat(attributes, u"TextTopRel", topRel) ||
        !GetAttributeFloat(attributes, u"TextBottomRel", bottomRel) ||
        !GetAttributeInt(attributes, u"TextLeftAbs", leftAbs) ||
        !GetAttributeInt(attributes, u"TextRightAbs", rightAbs) ||
        !GetAttributeInt(attributes, u"TextTopAbs", topAbs) ||
        !GetAttributeInt(attributes, u"TextBottomAbs", bottomAbs) ||
        !GetAttributeFloat(attributes, u"TextHAlign", hAlign) ||
        !GetAttributeFloat(attributes, u"TextVAlign", vAlign))
        return;
    currentLook->SetTextProperties(leftRel, leftAbs, rightRel, rightAbs, hAlign, topRel, topAbs,
                                   bottomRel, bottomAbs, vAlign, foreground);
}

void LControlFactory::StartNonClientPart(const Attributes& attributes) {
    RCPtr<LVisualPartDescriptor> part = FindPart(attributes, u"Name");
    if (!currentLook || !part)
        return;
    LONG edges = 0;
    LONG offsets[4] = {};
    const char16_t* names[4] = {u"OffsetLeft", u"OffsetTop", u"OffsetRight", u"OffsetBottom"};
    // The presence of an offset, not its value, attaches the part to that edge, so an OffsetLeft
    // of 0 still counts. Bits 0 to 3 stand for left, top, right and bottom: left and top alone
    // give 1 | 2 = 3.
    for (int i = 0; i < 4; ++i)
        if (GetAttributeInt(attributes, names[i], offsets[i]))
            edges |= 1 << i;
    LONG width = 0;
    LONG height = 0;
    GetAttributeInt(attributes, u"Width", width);
    GetAttributeInt(attributes, u"Height", height);
    // The flag before each size is true only for a positive value, so an absent, zero or negative
    // Width or Height is passed on as not set. Parts are appended in document order, which
    // nonClientParts promises.
    currentLook->nonClientParts.AppendItem(LDockedPart::Create(part, edges, offsets[0], offsets[1],
                                                               offsets[2], offsets[3], width > 0,
                                                               width, height > 0, height));
}

void LControlFactory::StartPart(const Attributes& attributes) {
    Text partName;
    Text resize;
    LONG width = 0;
    LONG height = 0;
    if (!GetAttributeText(attributes, u"Name", partName) ||
        !GetAttributeInt(attributes, u"Width", width) ||
        !GetAttributeInt(attributes, u"Height", height) ||
        !GetAttributeText(attributes, u"ResizeType", resize))
        return;
    LONG resizeType = SkinValues::ToResizeType(resize);
    Text imageFile;
    // The image area has the size of the part and is moved to its place in the image: Width 16,
    // Height 8, ImageLocX 32 and ImageLocY 0 give (32, 0, 16, 8). Without both locations the part
    // counts as having no image.
    RectT<LONG> imageRect{0, 0, width, height};
    bool hasImage = GetAttributeText(attributes, u"ImageFile", imageFile) && !imageFile.IsEmpty() &&
                    GetAttributeInt(attributes, u"ImageLocX", imageRect.x) &&
                    GetAttributeInt(attributes, u"ImageLocY", imageRect.y);
    RCPtr<LColorizer> colorizer;
    Text colorizerName;
    if (GetAttributeText(attributes, u"ColorizerName", colorizerName)) {
        auto found = colorizers.find(colorizerName);
        if (found != colorizers.end())
            colorizer = found->second;
    }
    // A part needs an image or a known colorizer to have something to draw. An unknown colorizer
    // name alone does not reject a part that has an image.
    if (!hasImage && !colorizer)
        return;
    float alpha = 1.0f;
    GetAttributeFloat(attributes, u"ColorizerAlphaMod", alpha);
    Text maskFile;
    RectT<LONG> maskRect{0, 0, width, height};
    // The mask needs its file and both locations. With one missing, the else branch also clears
    // what was already read, so that a half-described mask is not passed on.
    if (GetAttributeText(attributes, u"ColorizerMaskFile", maskFile) &&
        GetAttributeInt(attributes, u"MaskLocX", maskRect.x) &&
        GetAttributeInt(attributes, u"MaskLocY", maskRect.y)) {
        maskFile = resourceFolder + maskFile;
    } else {
        maskFile = Text();
        maskRect = {0, 0, 0, 0};
    }
    RCPtr<LVisualPartDescriptor> part =
        hasImage ? LVisualPartDescriptor::Create(partName, resourceFolder + imageFile.ToLower(),
                                                 imageRect, resizeType, colorizer, alpha, maskFile,
                                                 maskRect)
                 : LVisualPartDescriptor::Create(partName, colorizer, width, height, resizeType,
                                                 alpha, maskFile, maskRect);
    // The first part of a name wins; a later one is built but not stored, and looks that already
    // hold the first are unaffected.
    parts.emplace(partName, part);
}

void LControlFactory::StartColorizer(const Attributes& attributes) {
    Text colorizerName;
    Text type;
    Text colorText;
    if (!GetAttributeText(attributes, u"Name", colorizerName) ||
        !GetAttributeText(attributes, u"ColorType", type) ||
        !GetAttributeText(attributes, u"Color", colorText))
        return;
    LONG colorType = SkinValues::ToColorType(type);
    LColorF endColor;
    float startX = 0, startY = 0, endX = 0, endY = 0;
    Text endText;
    // A gradient needs its end colour and all four coordinates. If one is missing, the colorizer
    // becomes a solid fill of its first colour instead of being rejected.
    if (colorType != LColorizer::kSolidFill) {
        if (GetAttributeText(attributes, u"GradientEndColor", endText) &&
            GetAttributeFloat(attributes, u"GradientStartX", startX) &&
            GetAttributeFloat(attributes, u"GradientStartY", startY) &&
            GetAttributeFloat(attributes, u"GradientEndX", endX) &&
            GetAttributeFloat(attributes, u"GradientEndY", endY)) {
            endColor = SkinValues::ToColor(endText);
        } else {
            colorType = LColorizer::kSolidFill;
            // The && chain may already have stored some coordinates: with only GradientEndY
            // missing, the other three are set. They are zeroed so that a solid fill carries no
            // leftovers; endColor was not assigned on this path.
            startX = startY = endX = endY = 0;
        }
    }
    // Registered by name for StartPart, which looks colorizers up as it reads, so they must come
    // before the parts that use them. Here too the first of a name is kept.
    colorizers.emplace(colorizerName,
                       LColorizer::Create(colorizerName, colorType, SkinValues::ToColor(colorText),
                                          endColor, startX, startY, endX, endY));
}

} // namespace VX
