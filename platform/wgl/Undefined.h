// What a swap that does not keep the back buffer leaves in it, shared by the drawables of every
// backend. Internal to the layer.
#pragma once

namespace plat::wgl {

// Fills the current context's draw buffer (its back buffer unless the caller chose another) with
// kGlUndefinedColour, leaving the GL state (clear colour, write mask, scissor) as it was.
void FillUndefined();

} // namespace plat::wgl
