/*
 * Gives the descriptor and value pair its text, the unsigned parameter ID, and holds the pair
 * template's explicit instantiation.
 */
#include "VXFramework/Utilities/Storage/ParamPair.h"

#include "VXFramework/Utilities/Storage/NumberFormat.h"

namespace VX {

StringT<WCHAR, char> ParamDescriptorToString(const ParamDescriptor& descriptor) {
    return UIntToFixedPointString(static_cast<ULONG>(descriptor.id), 0);
}

template class LPair<ParamDescriptor, Variant, ParamDescriptorToString>;

} // namespace VX
