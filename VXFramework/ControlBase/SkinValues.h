// The value syntax of the skin and string-table documents: how an attribute's text becomes a
// boolean, an integer, a real, a colour or one of the keyword values. Every reader here is our
// own scanner over UTF-16 code units (no runtime-library conversion, no locale): it reads the
// longest prefix that fits its syntax and stops at the first other character.
#pragma once

#include "VXFramework/Utilities/Graphics/Color.h"
#include "VXFramework/Utilities/Storage/StringT.h"

namespace VX::SkinValues {

using Text = StringT<WCHAR, char>;

// Exactly "True" is true; any other text (other capitalisations, "1", empty) is false.
bool ToBool(const Text& text);
// Optional leading blanks and sign, then decimal digits; reading stops at the first other
// character ("16.5" is 16), no digits give 0, and a value beyond 32 bits saturates.
LONG ToDecimal(const Text& text);
// "0x" (lower-case x) and up to four hexadecimal digits ("0x12345" is 0x1234, "0x" alone 0);
// any other text, "0X10" included, as ToDecimal.
LONG ToInteger(const Text& text);
// Optional leading blanks and sign, decimal digits with an optional fraction and an optional
// exponent; no number gives 0. A value beyond the float range saturates to the largest float.
float ToReal(const Text& text);
// The hexadecimal colour text as LColorF reads it; a text it does not accept gives all 0.
LColorF ToColor(const Text& text);

// "LinearGradient" 1, "RadialGradient" 2, any other text 0 (a solid fill).
LONG ToColorType(const Text& text);
// "Stretch" 0, "Tile" 1, "Center" 2, any other text 0.
LONG ToResizeType(const Text& text);
// A position's reference: "Parent" or "Screen" 0, "Client" or "Active Window" 1, any other
// text 2, a sibling named by the text.
LONG ToPositionKind(const Text& text);
// A size's reference: as a position's, with "Self" 2 and any other text 3 (a sibling).
LONG ToSizeKind(const Text& text);
// A size limit's reference: "Self" is not named (false); any other text names a control.
bool ToLimitNamed(const Text& text);
// Text overflow along X: "Clip" 0, "Expand" 1, "Wrap" 2; false for any other text, which
// leaves the value as it was.
bool ToTextOverflowX(const Text& text, LONG& value);
// Text overflow along Y: "Clip" 0, "Expand" 1; false for any other text, "Wrap" included.
bool ToTextOverflowY(const Text& text, LONG& value);

} // namespace VX::SkinValues
