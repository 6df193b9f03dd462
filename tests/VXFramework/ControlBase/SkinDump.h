// A text of a control descriptor tree, for tests that compare a whole tree read from a skin:
// one line per control, indented by depth, with its skin and every layout field that differs
// from a new layout's.
#pragma once

#include "VXFramework/ControlBase/ControlFactory.h"

#include <sstream>
#include <string>

namespace VX::test {

// Turns a factory's skin trees into plain text, so that two trees can be compared as strings and a
// difference can be read in the test's output. DumpSkins walks the root controls, DumpControl
// writes one control and recurses into its children, and the small functions format names,
// positions, sizes and limits. Nothing is changed on the way; the output stream is the one thing
// passed along and shared. A new descriptor field stays unnoticed by these comparisons until it is
// added here.
inline std::string Narrow(const StringT<WCHAR, char>& text) {
    // The std::string returned copies the characters before the temporary from ToNarrow is
    // destroyed. The copy stops at the first null character.
    return text.ToNarrow().c_str();
}

// Also used by DumpLayout to compare two positions, so a field left out here would be missed there
// as well. Floating-point values are streamed with the default six significant digits; smaller
// differences do not show.
inline std::string DumpPosition(const LPositionSpec& p) {
    std::ostringstream s;
    s << "(" << p.anchor << " " << p.kind << " '" << Narrow(p.control) << "' " << p.rel << " "
      << p.abs << ")";
    return s.str();
}

inline std::string DumpSize(const LSizeSpec& p) {
    std::ostringstream s;
    s << "(" << p.kind << " '" << Narrow(p.control) << "' " << p.rel << " " << p.abs << ")";
    return s.str();
}

inline std::string DumpLimit(const LSizeLimitSpec& p) {
    std::ostringstream s;
    s << "(" << p.named << " '" << Narrow(p.control) << "' " << p.rel << " " << p.abs << ")";
    return s.str();
}

// Defaults are read from a newly created layout instead of being repeated here, so the dump
// follows a change of default by itself.
inline std::string DumpLayout(const LLayoutDescriptor& l) {
    RCPtr<LLayoutDescriptor> d = LLayoutDescriptor::Create();
    std::ostringstream s;
    // The value is built by the caller even if it is not written. The name in front of it keeps
    // the text unambiguous when fields in between are left out.
    auto field = [&](const char* name, bool differs, const auto& value) {
        if (differs)
            s << " " << name << "=" << value;
    };
    field("clip", l.clipToParent != d->clipToParent, l.clipToParent);
    field("z", l.zOrder != d->zOrder, l.zOrder);
    field("tab", l.tabStop != d->tabStop, l.tabStop);
    field("visible", l.isVisible != d->isVisible, l.isVisible);
    field("enabled", l.isEnabled != d->isEnabled, l.isEnabled);
    field("xDocked", l.xIsDocked != d->xIsDocked, l.xIsDocked);
    field("yDocked", l.yIsDocked != d->yIsDocked, l.yIsDocked);
    field("x", DumpPosition(l.xPosition) != DumpPosition(d->xPosition), DumpPosition(l.xPosition));
    field("y", DumpPosition(l.yPosition) != DumpPosition(d->yPosition), DumpPosition(l.yPosition));
    field("w", DumpSize(l.xSize) != DumpSize(d->xSize), DumpSize(l.xSize));
    field("h", DumpSize(l.ySize) != DumpSize(d->ySize), DumpSize(l.ySize));
    field("minW", DumpLimit(l.xMinSize) != DumpLimit(d->xMinSize), DumpLimit(l.xMinSize));
    field("minH", DumpLimit(l.yMinSize) != DumpLimit(d->yMinSize), DumpLimit(l.yMinSize));
    field("maxW", DumpLimit(l.xMaxSize) != DumpLimit(d->xMaxSize), DumpLimit(l.xMaxSize));
    field("maxH", DumpLimit(l.yMaxSize) != DumpLimit(d->yMaxSize), DumpLimit(l.yMaxSize));
    // From here on the comparison is with empty or 0 and not with the new layout d. If one of
    // these defaults changed, the field would appear in the dump of an untouched layout.
    field("decoration", !l.textDecoration.IsEmpty(), Narrow(l.textDecoration));
    field("overflowX", l.textOverflowXType != 0, l.textOverflowXType);
    field("overflowY", l.textOverflowYType != 0, l.textOverflowYType);
    field("order", l.layoutOrder != 0, l.layoutOrder);
    return s.str();
}

// The name under which the factory keeps a look list, or "?" for one it does not keep.
inline std::string LookListName(const LControlFactory& factory,
                                const LControlFactory::LookList* list) {
    // Compares addresses, not contents: a separate list with the same looks still gives "?".
    for (const auto& [name, kept] : factory.GetLookLists())
        if (kept.Get() == list)
            return Narrow(name);
    return "?";
}

// Missing pieces leave their mark: a control without a skin says so, and one without a layout
// lacks the bar that a layout with nothing but defaults still gets. The two cases therefore give
// different text.
inline void DumpControl(const LControlFactory& factory, const LControlDescriptor& c, int depth,
                        std::ostringstream& out) {
    out << std::string(depth * 2, ' ') << Narrow(c.className) << " " << Narrow(c.name);
    if (c.skin) {
        const LSkinDescriptor& k = *c.skin;
        out << " skin='" << Narrow(k.name) << "'";
        if (k.lookList)
            out << " list=" << LookListName(factory, k.lookList.Get());
        out << " font='" << Narrow(k.fontName) << "' " << k.fontSize << " " << k.fontStyle;
        if (k.fontInheritsFromParent)
            out << " inherits";
        if (k.fontSizeIsRelative)
            out << " relative";
    } else {
        out << " no-skin";
    }
    if (c.layout)
        out << " |" << DumpLayout(*c.layout);
    if (c.createParams) {
        out << " params";
        for (const auto& [key, value] : c.createParams->GetEntries())
            out << " " << Narrow(key) << "='" << Narrow(value) << "'";
    }
    out << "\n";
    for (ULONG i = 0; i < c.children.GetCount(); ++i) {
        const LControlDescriptor& child = *c.children.GetAt(i);
        // A wrong parent pointer becomes a line of its own, without indentation, ahead of the
        // child it concerns. Comparing the text thus covers the links upwards as well as the
        // children.
        if (child.parent != &c)
            out << "(parent pointer wrong)\n";
        DumpControl(factory, child, depth + 1, out);
    }
}

// Roots follow each other in the factory's index order at depth 0, with no separator, so the order
// of the skins is part of the comparison.
inline std::string DumpSkins(const LControlFactory& factory) {
    std::ostringstream out;
    for (LONG i = 0; i < factory.GetSkinCount(); ++i)
        DumpControl(factory, *factory.GetSkinRoot(i), 0, out);
    return out.str();
}

} // namespace VX::test
