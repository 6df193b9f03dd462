// Numbers as display text.
#pragma once

#include "VXFramework/Utilities/Storage/StringT.h"

#include <string>

namespace VX {

// The value in decimal with a point before the last decimals digits ("%d" alone when decimals is
// 0 or below): (12345, 2) gives 123.45, (5, 2) .05, (-5, 2) -.05.
StringT<WCHAR, char> IntToFixedPointString(LONG value, LONG decimals);
StringT<WCHAR, char> UIntToFixedPointString(ULONG value, LONG decimals);
// "%lf" with a negative precision, else "%.<precision>lf".
StringT<WCHAR, char> DoubleToString(double value, LONG precision);
// Appends the value in decimal, "-" first when it is negative.
void AppendDecimal(std::u16string& text, LONGLONG value);

} // namespace VX
