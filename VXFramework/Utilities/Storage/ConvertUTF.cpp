/*
 * Converts text one character at a time between UTF-16 and UTF-8. Each round decodes a whole
 * character, checks that it fits the target and only then writes it, so a stop never leaves half a
 * character behind. Both converters work on local copies of the cursors and store them back on
 * every exit, which lets a caller resume from where the conversion stopped.
 */
#include "VXFramework/Utilities/Storage/ConvertUTF.h"

namespace VX {

namespace {

// Indexed by sequence length, 1 to 4; entry 0 is not used.
constexpr BYTE kLeadMark[5] = {0x00, 0x00, 0xC0, 0xE0, 0xF0};

bool IsHighSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char32_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

} // namespace

// Reads length bytes from lead, so the caller must first know that they are there. The cases fall
// through to check the trailing bytes from the last to the second, and the lead byte comes at the
// end.
bool IsLegalUTF8Sequence(const BYTE* lead, int length) {
    if (length < 1 || length > 4)
        return false;
    BYTE first = lead[0];
    switch (length) {
    case 4:
        if (lead[3] < 0x80 || lead[3] > 0xBF)
            return false;
        [[fallthrough]];
    case 3:
        if (lead[2] < 0x80 || lead[2] > 0xBF)
            return false;
        [[fallthrough]];
    case 2: {
        // Every trailing byte is 80-BF, also after ED and F4, whose upper limits are lower.
        BYTE second = lead[1];
        if (second < 0x80 || second > 0xBF)
            return false;
        // Some leads narrow the second byte: after E0 and F0 low values would be overlong forms,
        // after ED high values would encode surrogates, and after F4 they would pass U+10FFFF.
        switch (first) {
        case 0xE0:
            if (second < 0xA0)
                return false;
            break;
        case 0xED:
            if (second > 0x9F)
                return false;
            break;
        case 0xF0:
            if (second < 0x90)
                return false;
            break;
        case 0xF4:
            if (second > 0x8F)
                return false;
            break;
        default:
            break;
        }
        break;
    }
    default:
        break;
    }
    // Refuses stray trailing bytes (80-BF) and C0 and C1, which could only open overlong forms.
    return !(first >= 0x80 && first <= 0xC1) && first <= 0xF4;
}

ConversionResult ConvertUTF16ToUTF8(const WCHAR** sourceStart, const WCHAR* sourceEnd,
                                    BYTE** targetStart, BYTE* targetEnd, ConversionFlags flags) {
    const WCHAR* source = *sourceStart;
    BYTE* target = *targetStart;
    ConversionResult result = ConversionOK;
    while (source < sourceEnd) {
        const WCHAR* start = source;
        char32_t c = *source++;
        if (IsHighSurrogate(c)) {
            // A high surrogate at the end may have its partner in the next piece of text, so this
            // is exhaustion in both modes, not an error.
            if (source == sourceEnd) {
                source = start;
                result = SourceExhausted;
                break;
            }
            if (IsLowSurrogate(*source)) {
                // For D83D DE00: 0x3D << 10 is 0xF400, plus 0x200 plus 0x10000 gives U+1F600.
                c = ((c - 0xD800) << 10) + (*source - 0xDC00) + 0x10000;
                ++source;
            } else if (flags == StrictConversion) {
                source = start;
                result = SourceIllegal;
                break;
            }
        } else if (IsLowSurrogate(c) && flags == StrictConversion) {
            source = start;
            result = SourceIllegal;
            break;
        }
        int length = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        if (targetEnd - target < length) {
            source = start;
            result = TargetExhausted;
            break;
        }
        // Fills from the last byte back, taking six bits each time; what remains in c belongs to
        // the lead byte. U+1F600 becomes F0 9F 98 80.
        for (int i = length - 1; i > 0; --i) {
            target[i] = static_cast<BYTE>(0x80 | (c & 0x3F));
            c >>= 6;
        }
        target[0] = static_cast<BYTE>(kLeadMark[length] | c);
        target += length;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

ConversionResult ConvertUTF8ToUTF16(const BYTE** sourceStart, const BYTE* sourceEnd,
                                    WCHAR** targetStart, WCHAR* targetEnd, ConversionFlags) {
    const BYTE* source = *sourceStart;
    WCHAR* target = *targetStart;
    ConversionResult result = ConversionOK;
    while (source < sourceEnd) {
        int length = UTF8SequenceLength(*source);
        // Must come before the legality test, which reads all length bytes.
        if (sourceEnd - source < length) {
            result = SourceExhausted;
            break;
        }
        if (!IsLegalUTF8Sequence(source, length)) {
            result = SourceIllegal;
            break;
        }
        // The mask strips the length marker from the lead: for length 3 it is 0x0F, so E2 82 AC
        // gives U+20AC.
        char32_t c = length == 1 ? source[0] : source[0] & (0x7F >> length);
        for (int i = 1; i < length; ++i)
            c = (c << 6) | (source[i] & 0x3F);
        if (target >= targetEnd) {
            result = TargetExhausted;
            break;
        }
        // The legality test has refused encoded surrogates and values above U+10FFFF, so the
        // mode makes no difference here.
        if (c <= 0xFFFF) {
            *target++ = static_cast<WCHAR>(c);
        } else {
            // A surrogate pair is written whole or not at all; source has not yet advanced, so the
            // character can be retried.
            if (targetEnd - target < 2) {
                result = TargetExhausted;
                break;
            }
            c -= 0x10000;
            *target++ = static_cast<WCHAR>(0xD800 + (c >> 10));
            *target++ = static_cast<WCHAR>(0xDC00 + (c & 0x3FF));
        }
        source += length;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

} // namespace VX
