// The OS window's WM_COPYDATA on arbitrary blocks: the first 8 bytes are the data identifier
// (its low byte picks 1125, the command-line hand-over, for every other value, so that most
// inputs reach the decoder), the next 4 cbData (taken modulo the bytes left plus one, so that the
// block never claims more than it holds, as the window layer guarantees for a sender's copy), the
// next byte whether the window is enabled, and the rest the block, copied to an allocation of
// exactly cbData bytes. The message is sent through the window layer.
// Checked beyond the sanitizers: a text is handed on only for identifier 1125 to an enabled window
// whose block holds a zero inside cbData, then exactly once, without a zero and no longer than
// the bytes before the first zero.
#include "VXFramework/Application/OSWindow.h"
#include "fuzz/FuzzCheck.h"
#include "platform/user32/User32.h"
#include "tests/support/TestFrameworkApp.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

using namespace VX;

namespace {

struct Rig {
    Rig() : app(test::TestFrameworkApp::Create()), window(new OSWindow) {
        FUZZ_CHECK(
            window->CreateEx(0, nullptr, u"copy data", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr));
    }
    ~Rig() { window->Close(0); }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;
    RCPtr<test::TestFrameworkApp> app;
    OSWindow* window;
};

template <class T>
T Take(const std::uint8_t*& data, std::size_t& size) {
    T value{};
    const std::size_t n = size < sizeof(T) ? size : sizeof(T);
    std::memcpy(&value, data, n);
    data += n;
    size -= n;
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Rig rig;
    ULONG_PTR id = Take<std::uint64_t>(data, size);
    if ((id & 0xFF) != 0xFF)
        id = 1125;
    const DWORD cbData = static_cast<DWORD>(Take<std::uint32_t>(data, size) % (size + 1));
    const bool enabled = (Take<std::uint8_t>(data, size) & 1) == 0;
    const std::size_t length = cbData < size ? cbData : size;
    std::unique_ptr<std::uint8_t[]> block(length ? new std::uint8_t[length] : nullptr);
    if (length)
        std::memcpy(block.get(), data, length);

    rig.app->secondInstanceLines.clear();
    const HWND handle = rig.window->GetWindowHandle();
    ::EnableWindow(handle, enabled ? TRUE : FALSE);
    COPYDATASTRUCT copy{id, static_cast<DWORD>(length), block.get()};
    ::SendMessageW(handle, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy));

    const void* zero = length ? std::memchr(block.get(), 0, length) : nullptr;
    const bool expected = id == 1125 && enabled && zero;
    FUZZ_CHECK(rig.app->secondInstanceLines.size() == (expected ? 1u : 0u));
    if (expected) {
        const auto& text = rig.app->secondInstanceLines.front();
        const std::size_t before = static_cast<const std::uint8_t*>(zero) - block.get();
        FUZZ_CHECK(text.GetLength() <= before);
    }
    return 0;
}
