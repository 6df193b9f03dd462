// The counted pair of a parameter descriptor and a value, the one-value parameter of the
// device-control engine's notifications; its text is the descriptor's parameter ID.
#pragma once

#include "VXFramework/ObjectBase/Pair.h"
#include "VXFramework/Utilities/Storage/ParamLists.h"

namespace VX {

// The parameter ID as an unsigned decimal number: ID -8 reads 4294967288.
StringT<WCHAR, char> ParamDescriptorToString(const ParamDescriptor& descriptor);

extern template class LPair<ParamDescriptor, Variant, ParamDescriptorToString>;

} // namespace VX
