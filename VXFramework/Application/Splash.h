// LSplashScreen: the start-up splash, an image with a progress bar in a window of its own, run by
// a thread of its own (window class "SplashWnd") so that it keeps painting and animating while the
// UI thread loads. The UI thread drives it only by posting thread messages: a position (which
// stops a running animation), a range animated over some seconds in steps of 250 ms, a bar colour.
// What the thread uses (the image, its window and bar) is shared with it and lives until the
// thread has ended, even when Stop gives up waiting for it.
#pragma once

#include "VXFramework/ObjectBase/RCPtr.h"
#include "VXFramework/Utilities/Storage/StringT.h"
#include "platform/user32/UserTypes.h"

#include <memory>

namespace VX {

class LBitmap;

class LSplashScreen {
public:
    // Thread messages of the splash thread.
    static constexpr UINT kPositionMessage = 0x0402; // wParam: position
    static constexpr UINT kRangeMessage = 0x0404;    // wParam: high << 16 | low; lParam: seconds
    static constexpr UINT kBarColorMessage = 0x0409; // as PBM_SETBARCOLOR
    static constexpr UINT_PTR kAnimationTimer = 10;

    LSplashScreen();
    // Stops the thread.
    ~LSplashScreen();
    LSplashScreen(const LSplashScreen&) = delete;
    LSplashScreen& operator=(const LSplashScreen&) = delete;

    // The splash of an image file, started and animated from 0 to 100 over 8 seconds; null when
    // the path is empty or names no image that loads.
    static std::unique_ptr<LSplashScreen> Show(const StringT<WCHAR, char>& path);
    // Position 100, then stopped and deleted; nothing without a splash.
    static void Close(std::unique_ptr<LSplashScreen>& splash);

    // Keeps a copy of the bitmap's image, only when none is held yet.
    void SetImage(const ConstRCPtr<LBitmap>& bitmap);
    // Starts the thread unless it runs, and waits up to 5 s for its window (less when the thread
    // ends first: without an image, or when its window cannot be made).
    void Start();
    void PostRange(LONG low, LONG high, LONG seconds);
    void PostPosition(LONG position);
    // Ends the thread (waiting for it up to 1 s), then drops the image and the title.
    void Stop();

    bool IsRunning() const { return thread != nullptr; }

    struct Shared;

private:
    HANDLE thread = nullptr;
    DWORD threadId = 0;
    std::shared_ptr<Shared> shared;
};

} // namespace VX
