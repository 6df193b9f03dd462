// Another X client beside the program under test, on a connection of its own: synthetic input
// through XTest (pointer moves, buttons, wheel, keys, and text through a spare keycode remapped
// to the keysym wanted), reads of windows' properties and images, and a bare selection peer that
// reads the CLIPBOARD selection, owns it with a text of its own, or owns it and never answers.
#pragma once

#include <X11/Xlib.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace x11test {

class XPeer {
public:
    explicit XPeer(const std::string& display);
    ~XPeer();
    XPeer(const XPeer&) = delete;
    XPeer& operator=(const XPeer&) = delete;

    Display* display() const { return display_; }
    Atom Intern(const char* name) const { return XInternAtom(display_, name, False); }

    // Input; each call returns once the server has taken it.
    void Move(int x, int y);
    void Button(unsigned button, bool down);
    void Click(int x, int y, unsigned button = Button1);
    void Key(KeySym keysym, bool down);
    // Presses and releases a spare keycode mapped to the keysym (for characters the keyboard
    // map does not have). The keycode stays mapped until the peer goes: a client reads the map
    // when it looks the key up, which may be after the event.
    void TypeKeysym(KeySym keysym);
    // The keycode of a keysym in the current map; 0 for none.
    KeyCode CodeOf(KeySym keysym) const;

    // Properties of a window: 8-bit data as bytes, 32-bit data as longs; none when absent.
    std::optional<std::string> Bytes(Window w, const char* property, Atom* type = nullptr) const;
    std::vector<long> Longs(Window w, const char* property) const;
    // The pixel at x, y of a window as 0xRRGGBB.
    unsigned long Pixel(Window w, int x, int y) const;
    // The top-level windows in stacking order, bottom first.
    std::vector<Window> Stacking() const;
    bool Exists(Window w) const;

    // The CLIPBOARD selection converted to `target`; none when refused or not answered within
    // `waitMs`.
    std::optional<std::string> ReadSelection(const char* target, Atom* type = nullptr,
                                             int waitMs = 5000);
    // Takes the selection and answers TARGETS and UTF8_STRING with the text until Disown.
    void Own(const std::string& utf8);
    // Takes the selection and never answers.
    void OwnSilently();
    void Disown();
    // Sends WM_DELETE_WINDOW to the window as a window manager would.
    void RequestClose(Window w);
    // Moves and resizes a window as another client would.
    void Configure(Window w, int x, int y, int width, int height);

private:
    void Serve();

    Display* display_ = nullptr;
    Window window_ = 0;
    // The selection owner's own connection, served by its thread.
    Display* owner_ = nullptr;
    Window ownerWindow_ = 0;
    std::thread serving_;
    std::atomic<bool> stop_{false};
    int wake_[2] = {-1, -1};
    std::string text_;
    std::vector<int> remapped_;
};

} // namespace x11test
