/*
 * Turns values, request lists and device arguments into short one-line texts. FormatValue switches
 * on the value's type, and the other formatters fall back on it for whatever does not have the
 * shape they expect. The three list formatters hand ListText a lambda that reads one element,
 * while ListText supplies the brackets and commas and ends the text at a failed read. No state is
 * kept between calls.
 */
#include "outside/Pellicor/SimFormat.h"

#include <cstdio>

namespace pellicor {

using VX::Variant;
using VX::VariantType;

namespace {

std::string Number(const char* format, double value) {
    // A double under "%g" takes at most 13 characters, as in "-1.79769e+308", so the text is not
    // cut off here.
    char text[64];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

// "[a, b, c]" from the text of each element; stops at the first that does not read.
template <class ElementText>
std::string ListText(ULONG count, ElementText elementText) {
    std::string text = "[";
    for (ULONG i = 0; i < count; ++i) {
        if (i)
            text += ", ";
        std::string element;
        // A failed read ends the list: if the second of three elements fails, the result is "[0,
        // ?]" and the third is not tried.
        if (!elementText(i, element)) {
            text += "?";
            break;
        }
        text += element;
    }
    return text + "]";
}

constexpr std::size_t kShownReferencedBytes = 64;

std::string HexByte(BYTE byte) {
    // The high half comes first and a leading zero is kept, so 10 gives "0a" and a run of bytes
    // can be read in pairs.
    constexpr char kDigits[] = "0123456789abcdef";
    return {kDigits[byte >> 4], kDigits[byte & 0xF]};
}

} // namespace

std::string FormatValue(const Variant& value) {
    std::size_t size = 0;
    switch (value.GetType()) {
    case VariantType::Empty:
        return "empty";
    case VariantType::Bool:
        return value.GetBool() ? "bool true" : "bool false";
    case VariantType::Int32:
        return "int32 " + std::to_string(value.GetInt());
    case VariantType::Int64:
        return "int64 " + std::to_string(value.GetInt64());
    case VariantType::Float:
        // "%g" keeps six significant digits: 48000 stays "48000", but 1234567 reads "1.23457e+06".
        return "float " + Number("%g", value.GetFloat());
    case VariantType::Double:
        return "double " + Number("%g", value.GetDouble());
    case VariantType::String:
        // A std::string cannot be built from a null pointer, so a text without one shows as empty
        // quotes.
        return std::string("text \"") + (value.GetString() ? value.GetString() : "") + "\"";
    case VariantType::List:
        return "list[" + std::to_string(value.GetElementCount()) + "]";
    case VariantType::ExternalBytes:
    case VariantType::ExternalBlock: {
        // Bytes held by reference are read while the caller still holds them: a short record
        // is shown in full, so that a log shows what was sent.
        const auto* bytes = static_cast<const BYTE*>(value.GetData(size));
        std::string text = "ref[" + std::to_string(size) + "]";
        // Null data, size 0 or more than 64 bytes leave the length alone, as in "ref[65]".
        if (bytes && size > 0 && size <= kShownReferencedBytes) {
            text += " ";
            for (std::size_t i = 0; i < size; ++i)
                text += HexByte(bytes[i]);
        }
        return text;
    }
    default:
        // Called for the size only; the returned pointer is dropped.
        value.GetData(size);
        return "bytes[" + std::to_string(size) + "]";
    }
}

std::string FormatIds(const VX::ParamValues& values) {
    return ListText(values.GetElementCount(), [&](ULONG i, std::string& text) {
        Variant value, key;
        // Has no value until the read below succeeds, so it is used only after that check.
        std::int32_t id;
        if (values.GetParamValue(i, value, id, key) != 0)
            return false;
        text = std::to_string(id);
        return true;
    });
}

std::string FormatDescriptors(const VX::ParamDescriptors& descriptors) {
    // An argument that is no list is shown as a plain value, which keeps a wrong type visible in
    // the text.
    if (descriptors.GetType() != VariantType::List)
        return FormatValue(descriptors);
    return ListText(descriptors.GetElementCount(), [&](ULONG i, std::string& text) {
        Variant key;
        std::int32_t id;
        if (descriptors.GetDescriptor(i, id, key) != 0)
            return false;
        text = std::to_string(id);
        if (key.GetType() != VariantType::Empty)
            text += ":" + FormatValue(key);
        return true;
    });
}

std::string FormatRanges(const VX::ParamRanges& ranges) {
    if (ranges.GetType() != VariantType::List)
        return FormatValue(ranges);
    return ListText(ranges.GetElementCount(), [&](ULONG i, std::string& text) {
        VX::ParamRange range;
        if (ranges.GetRange(i, range) != 0)
            return false;
        // The second number is a count, not a last ID: "0+11" covers 0 to 10.
        text = std::to_string(range.first) + "+" + std::to_string(range.count);
        return true;
    });
}

std::string FormatDevice(const Variant* device) {
    if (!device)
        return "(none)";
    // A text appears bare, without FormatValue's quotes; one with a null pointer falls through and
    // reads as text "".
    if (device->GetType() == VariantType::String && device->GetString())
        return device->GetString();
    return FormatValue(*device);
}

} // namespace pellicor
