// The window bridge's requests, as another process could send any bytes: a request either decodes
// whole and encodes back to the same bytes, or is refused and delivers nothing; a request that
// names another sender than its process is refused too. Aimed at a window of this process, a
// decoded request delivers exactly once when it is a send: copy data as a private copy of its
// bytes with one zero after them, other messages with their parameters unchanged.
#include "fuzz/FuzzCheck.h"
#include "platform/user32/User32.h"
#include "platform/user32/bridge/Protocol.h"
#include "platform/user32/bridge/Server.h"

#include <cstring>
#include <vector>

using namespace plat::user::bridge;

namespace {

HWND Target() {
    static const HWND window = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &DefWindowProcW;
        wc.lpszClassName = u"FuzzBridgeTarget";
        RegisterClassW(&wc);
        return CreateWindowExW(0, u"FuzzBridgeTarget", u"target", WS_OVERLAPPED, 0, 0, 100, 100,
                               nullptr, nullptr, nullptr, nullptr);
    }();
    return window;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const std::optional<Request> request = DecodeRequest(bytes);
    int delivered = 0;
    const Deliver count = [&](HWND, UINT, WPARAM, LPARAM) -> LRESULT {
        ++delivered;
        return 0;
    };
    const std::uint32_t sender = request ? request->senderProcess : 0;
    const std::optional<Reply> reply = Answer(bytes, sender, count);
    if (!request) {
        FUZZ_CHECK(!reply && delivered == 0);
        return 0;
    }
    FUZZ_CHECK(reply.has_value());
    FUZZ_CHECK(EncodeRequest(*request) == std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    delivered = 0;
    FUZZ_CHECK(!Answer(bytes, sender + 1, count) && delivered == 0);

    if (request->op != Op::Find) {
        Request aimed = *request;
        aimed.window = reinterpret_cast<std::uint64_t>(Target());
        const Deliver check = [&](HWND window, UINT message, WPARAM wParam,
                                  LPARAM lParam) -> LRESULT {
            FUZZ_CHECK(window == Target() && message == aimed.message);
            if (message == WM_COPYDATA) {
                const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
                const auto* received = static_cast<const std::uint8_t*>(copy->lpData);
                FUZZ_CHECK(copy->dwData == aimed.dataId && copy->cbData == aimed.data.size());
                FUZZ_CHECK(std::memcmp(received, aimed.data.data(), aimed.data.size()) == 0);
                FUZZ_CHECK(received[copy->cbData] == 0);
                FUZZ_CHECK((wParam != 0) == (aimed.senderWindow != 0));
            } else {
                FUZZ_CHECK(wParam == aimed.wParam &&
                           static_cast<std::uint64_t>(lParam) == aimed.lParam);
            }
            ++delivered;
            return 1;
        };
        FUZZ_CHECK(Answer(EncodeRequest(aimed), aimed.senderProcess, check).has_value());
        FUZZ_CHECK(delivered == (aimed.op == Op::Send ? 1 : 0));
    }
    // Posted messages are taken without running them, so that they do not pile up; a shown
    // window's paint is done with.
    ValidateRect(Target(), nullptr);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    return 0;
}
