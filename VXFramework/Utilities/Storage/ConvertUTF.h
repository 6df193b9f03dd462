// Conversion between UTF-8 and UTF-16. Both converters stop at the first problem and leave the
// cursors after the last fully converted character (at the start of the character that stopped
// them); they never write past the target end. Ill-formed UTF-8 stops the conversion in either
// mode; lenient mode encodes unpaired UTF-16 surrogates by themselves.
#pragma once

#include "platform/base/Types.h"

namespace VX {

enum ConversionResult : ULONG {
    ConversionOK = 0,    // the whole source was converted
    SourceExhausted = 1, // the source ends inside a sequence
    TargetExhausted = 2, // the next character does not fit the target
    SourceIllegal = 3,   // an ill-formed sequence
};

enum ConversionFlags : ULONG {
    StrictConversion = 0,
    LenientConversion = 1,
};

ConversionResult ConvertUTF16ToUTF8(const WCHAR** sourceStart, const WCHAR* sourceEnd,
                                    BYTE** targetStart, BYTE* targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF8ToUTF16(const BYTE** sourceStart, const BYTE* sourceEnd,
                                    WCHAR** targetStart, WCHAR* targetEnd, ConversionFlags flags);

// Whether the length bytes from lead form one well-formed UTF-8 sequence.
bool IsLegalUTF8Sequence(const BYTE* lead, int length);

// The length of the sequence that a lead byte opens (1 to 6; 5 and 6 are never legal).
inline int UTF8SequenceLength(BYTE lead) {
    return lead < 0xC0   ? 1
           : lead < 0xE0 ? 2
           : lead < 0xF0 ? 3
           : lead < 0xF8 ? 4
           : lead < 0xFC ? 5
                         : 6;
}

} // namespace VX
