// The process's one connection to the X server (internal to the X11 backend).
//
// Xlib is used from several threads (XInitThreads): window calls come from the threads that make
// them, presents from the thread that unlocks a frame buffer, and one event thread reads every
// event and turns it into input of the window layer. No other thread reads events: a thread that
// needs an answer carried by an event (a selection conversion) waits for the event thread to hand
// it over. A sequence of X calls that must not interleave with another thread's holds the display
// lock (DisplayLock); it is never held while the window layer is called or anything is waited for.
// A lost connection ends the process with one line on standard error and exit code -1: Xlib allows
// no return from that error.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace plat::x11 {

struct Atoms {
    Atom wmProtocols, wmDeleteWindow, wmState, netWmName, utf8String, netWmPid, netWmWindowType,
        netWmWindowTypeSplash, netWmWindowTypeNormal, netWmState, netWmStateSkipTaskbar,
        netWmStateAbove, motifWmHints, netWmIcon, netSupportingWmCheck, netWorkarea,
        netActiveWindow, clipboard, targets, text, incr, wake;
    Atom transfer[4]; // properties that selection conversions are read from, used in turn
};

class Connection {
public:
    // Opens the display; null (with one line on standard error) when it cannot.
    static Connection* Open(const char* name);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Runs the handler for every event on the event thread until Stop.
    void StartEvents(std::function<void(XEvent&)> handler);
    // Ends the event thread and closes the display.
    void Stop();

    Display* display = nullptr;
    int screen = 0;
    Window root = 0;
    Visual* visual = nullptr;
    int depth = 0;
    Colormap colormap = 0;
    // The visual's pixels are the frame buffer's words (24-bit TrueColor, 32 bits per pixel,
    // red 0xFF0000, the host's byte order): rows are put as they are.
    bool directPixels = false;
    Window hidden = 0; // owns the selection and receives the wake-up
    XIM im = nullptr;
    XIC ic = nullptr;
    int xfixesEvent = -1; // the XFixes event base, -1 without the extension
    Atoms atoms{};

private:
    Connection() = default;
    void ChooseVisual();
    void OpenInputMethod();

    std::thread events_;
};

// Holds the display lock for a sequence of calls.
class DisplayLock {
public:
    explicit DisplayLock(Display* d) : display_(d) { XLockDisplay(display_); }
    ~DisplayLock() { XUnlockDisplay(display_); }
    DisplayLock(const DisplayLock&) = delete;
    DisplayLock& operator=(const DisplayLock&) = delete;

private:
    Display* display_;
};

// Whether a space-separated list of names (an extension string) holds `word` as a whole name.
bool HasWord(const char* words, const char* word);

// The 32-bit-format property of `window` as C longs (Xlib's representation); empty when absent.
std::vector<long> LongProperty(Display* d, Window window, Atom property, Atom type);

} // namespace plat::x11
