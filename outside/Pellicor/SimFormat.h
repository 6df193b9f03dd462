// The text of values and lists in the stand-in's call log.
#pragma once

#include "VXFramework/Utilities/Storage/ParamLists.h"

#include <string>

namespace pellicor {

// "empty", "bool true", "int32 5", "int64 5", "float 1.5", "double 48000", "text \"x\"",
// "bytes[8]", "list[3]"; bytes held by reference as "ref[24]" followed, for at most 64 bytes, by
// a blank and their hexadecimal digits ("ref[2] 0aff").
std::string FormatValue(const VX::Variant& value);
// A ParamValues list as its IDs: "[-2]", "[0, 1, 2]"; an element that does not read shows "?".
std::string FormatIds(const VX::ParamValues& values);
// A ParamDescriptors list: "[-8]", with a key "[4:int32 1]"; "?" for an element that does not read.
std::string FormatDescriptors(const VX::ParamDescriptors& descriptors);
// A ParamRanges list: "[0+11]".
std::string FormatRanges(const VX::ParamRanges& ranges);
// The identity of a device argument: its text, or "(none)" / the value when it is no text.
std::string FormatDevice(const VX::Variant* device);

} // namespace pellicor
