// Message boxes of the X11 backend: a small modal window of the layer on the caller's thread
// (caption, the text wrapped, one button for the box's default answer; Return or a click gives it,
// Escape or closing gives Cancel where the box has one), drawn with Cairo into its frame buffer,
// in a nested message loop. The box's owner is disabled meanwhile by the message-box layer.
#pragma once

namespace plat::x11 {

void InstallMessageBoxes();

} // namespace plat::x11
