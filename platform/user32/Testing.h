// Driving the window layer from outside: the display's settings, injected input, activation,
// pumping and waiting for queues, and the message-box script. Tests call these; a backend
// feeds its display's input through the same injection calls. Every call may come from any
// thread: input goes to the queue of the window that it reaches (Input.h's rules), and what a
// message does (activation by a press, the cursor) happens when that thread takes it.
#pragma once

#include "platform/user32/Backend.h"
#include "platform/user32/UserTypes.h"

#include <string_view>
#include <vector>

namespace plat {

// The display (offscreen defaults: screen 1920 x 1080, work area 0, 0, 1920, 1040, 96 dpi,
// icon-title font "DejaVu Sans" of height -12).
void SetScreenSize(int width, int height);
void SetWorkArea(const RECT& workArea);
void SetScreenDpi(int dpi);
void SetIconTitleFont(const LOGFONTW& font);
// Back to the defaults above, the cursor at 0, 0 and no key or button down.
void ResetDisplay();

enum class MouseButton { Left, Right, Middle };

// Moves the pointer to a screen point (a move message to the window reached).
void InjectMouseMove(int x, int y);
// A press or release at the pointer's position.
void InjectMouseButton(MouseButton button, bool down);
// WM_MOUSEWHEEL (or WM_MOUSEHWHEEL) of `delta` at the pointer's position.
void InjectMouseWheel(int delta, bool horizontal = false);
// A key press or release. The generic modifiers count as their left keys; the right Ctrl and
// Alt keys, the navigation keys and the numpad divide are extended keys. `text` is what the
// key types (TranslateMessage makes the WM_CHARs of it); empty means the US layout's, a single
// NUL that it types nothing. The scan code is the US keyboard's unless one is given; a given scan
// code's bit 8 (0x100) marks the key extended instead of the rule above.
void InjectKey(UINT virtualKey, bool down, std::u16string_view text = {}, int scanCode = -1);
// Types text: each UTF-16 unit as a VK_PACKET press and release.
void InjectText(std::u16string_view text);
// The user asks to close the window: WM_SYSCOMMAND with SC_CLOSE is posted to it.
void InjectClose(HWND window);
// The user drags the window's bottom-right corner to `windowRect`: WM_SIZING with it goes to
// the window, and the rectangle its procedure leaves is applied. Runs on the window's thread.
void InjectUserResize(HWND window, const RECT& windowRect);

// Activates a top-level window (on its thread) or takes the activation from every window.
void Activate(HWND window);
void DeactivateAll();

// Takes and dispatches (with TranslateMessage) every message of the calling thread that is
// there now or comes of them; never blocks. Stops before WM_QUIT, which it leaves; true when a
// WM_QUIT waits.
bool PumpUntilIdle();
// Waits until the thread waits in GetMessageW or WaitMessage with nothing to find.
void WaitUntilThreadIdle(DWORD threadId);

// Message boxes are answered in this order, then by the default handler; the boxes are still
// recorded (platform/win32/MessageBox.h).
void ScriptMessageBoxes(std::vector<int> answers);

// The cursor shown now (null while the display count is negative).
HCURSOR CurrentCursor();
// The offscreen backend's count of presented rectangles (0 under another backend; the X11
// backend counts its own, platform/user32/x11/X11.h).
std::uint64_t PresentedRectangles();

} // namespace plat
