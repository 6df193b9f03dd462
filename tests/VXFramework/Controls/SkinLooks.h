// Test skins with looks of their own: SkinDocument's application with further looks and look
// lists. `looks` are <Look> elements and `lookLists` <LookList> elements; the parts "Fill" (grey)
// and "Ink" (black) are the document's.
#pragma once

#include "tests/support/ControlHarness.h"

#include <string>

namespace VX::test {

inline std::string SkinWithLooks(const std::string& subControls, const std::string& looks,
                                 const std::string& lookLists) {
    std::string document = SkinDocument(subControls);
    document.insert(document.find("  </LookLists>"), lookLists);
    document.insert(document.find("  </Looks>"), looks);
    return document;
}

// A look list of `count` looks named `look`, then the named looks of `after` (an empty name
// leaves a null entry).
inline std::string RepeatedLookList(const std::string& name, int count, const std::string& look,
                                    std::initializer_list<const char*> after = {}) {
    std::string list = "<LookList Name=\"" + name + "\" NumLooks=\"" +
                       std::to_string(count + static_cast<int>(after.size())) + "\">";
    for (int i = 0; i < count; ++i)
        list += "<Look Name=\"" + look + "\" Index=\"" + std::to_string(i) + "\"/>";
    int index = count;
    for (const char* extra : after) {
        if (*extra)
            list += "<Look Name=\"" + std::string(extra) + "\" Index=\"" + std::to_string(index) +
                    "\"/>";
        ++index;
    }
    return list + "</LookList>\n";
}

} // namespace VX::test
