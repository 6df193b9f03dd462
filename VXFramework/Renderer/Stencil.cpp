/*
 * Makes counted stencils; the protected constructor keeps callers from building their own.
 */
#include "VXFramework/Renderer/Stencil.h"

namespace VX {

RCPtr<LStencil> LStencil::Create(const PointT<LONG>& size) {
    return RCPtr<LStencil>(new LStencil(size));
}

} // namespace VX
