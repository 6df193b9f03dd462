// The window bridge's requests: what decodes, what is refused, and what a copy-data request hands
// to the window.
#include "platform/user32/User32.h"
#include "platform/user32/bridge/Protocol.h"
#include "platform/user32/bridge/Server.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

using namespace plat::user::bridge;

// Checks the byte form of requests between processes, and what Answer does with one. The first
// test encodes valid requests, decodes them back, and then spoils one thing at a time to see the
// decoder refuse. The second passes an encoded request to Answer with a callback in place of real
// delivery, and looks at what the callback is given and what reply comes back. CopyData builds the
// valid copy-data request both tests start from; its sender process, 77, has to match the process
// number passed to Answer.
Request CopyData(std::vector<std::uint8_t> data) {
    Request r;
    r.op = Op::Send;
    r.senderProcess = 77;
    r.message = WM_COPYDATA;
    r.dataId = 1125;
    r.data = std::move(data);
    return r;
}

TEST(BridgeProtocolTest, RequestsDecodeWholeOrNotAtAll) {
    Request find;
    find.op = Op::Find;
    find.className = u"{3C8C7FCA-82E5-42CD-AA27-CB085E4312A8}_ControlPanel";
    Request show;
    show.op = Op::Show;
    show.window = 0x20010;
    show.argument = SW_RESTORE;
    Request post;
    post.op = Op::Post;
    post.message = WM_USER + 5;
    post.wParam = 3;
    post.lParam = ~0ull;
    for (const Request& good : {find, show, post, CopyData({1, 2, 3, 0})}) {
        const std::vector<std::uint8_t> bytes = EncodeRequest(good);
        EXPECT_EQ(DecodeRequest(bytes), good);
        // Tries each shorter prefix, the empty one included; with the extra byte added below, this
        // shows that only the exact length decodes.
        for (size_t cut = 0; cut < bytes.size(); ++cut)
            EXPECT_FALSE(DecodeRequest(std::span(bytes).first(cut))) << cut;
        std::vector<std::uint8_t> longer = bytes;
        longer.push_back(0);
        EXPECT_FALSE(DecodeRequest(longer));
    }

    struct Bad {
        const char* what;
        std::function<void(Request&)> change;
    };
    const Bad bad[] = {
        {"a message that carries a pointer", [](Request& r) { r.message = WM_SETTEXT; }},
        {"a timer's procedure", [](Request& r) { r.message = WM_TIMER; }},
        {"data with another message", [](Request& r) { r.data = {1}; }},
        {"a sender window with another message", [](Request& r) { r.senderWindow = 4; }},
        {"copy data posted",
         [](Request& r) {
             r.message = WM_COPYDATA;
             r.data = {1};
         }},
        {"an argument to a post", [](Request& r) { r.argument = 1; }},
    };
    for (const Bad& row : bad) {
        SCOPED_TRACE(row.what);
        // Each row changes a fresh copy of a request that decoded above, so the change itself is
        // the reason for the refusal.
        Request r = post;
        row.change(r);
        EXPECT_FALSE(DecodeRequest(EncodeRequest(r)));
    }
    Request query;
    query.op = Op::IsIconic;
    query.argument = 1;
    EXPECT_FALSE(DecodeRequest(EncodeRequest(query))) << "a query carries only its window";
    // One byte over the limit, the smallest size that has to be refused.
    Request big = CopyData(std::vector<std::uint8_t>(kMaxCopyData + 1));
    EXPECT_FALSE(DecodeRequest(EncodeRequest(big)));
    Request longClass = find;
    longClass.className = std::u16string(kMaxClassUnits + 1, u'c');
    EXPECT_FALSE(DecodeRequest(EncodeRequest(longClass)));

    std::vector<std::uint8_t> otherVersion = EncodeRequest(find);
    // Overwrites a single byte of an otherwise valid encoding, so nothing else can cause the
    // refusal.
    otherVersion[4] = 2;
    EXPECT_FALSE(DecodeRequest(otherVersion));
    std::vector<std::uint8_t> badFlags = EncodeRequest(find);
    // Sets one more bit in the first byte after the header and leaves the bits already there as
    // they were.
    badFlags[kHeaderSize] |= 4;
    EXPECT_FALSE(DecodeRequest(badFlags));
}

TEST(BridgeProtocolTest, CopyDataArrivesAsAPrivateCopyWithAZeroAfterIt) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &DefWindowProcW;
    wc.lpszClassName = u"VxBridgeProtocolTarget";
    RegisterClassW(&wc);
    const HWND target = CreateWindowExW(0, wc.lpszClassName, u"", WS_OVERLAPPED, 0, 0, 10, 10,
                                        nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(target, nullptr);
    Request request = CopyData({'a', 'b', 'c'});
    request.window = reinterpret_cast<std::uint64_t>(target);
    std::vector<std::uint8_t> seen;
    bool terminated = false;
    const void* where = nullptr;
    const std::vector<std::uint8_t> bytes = EncodeRequest(request);
    const std::optional<Reply> reply =
        Answer(bytes, 77, [&](HWND window, UINT message, WPARAM, LPARAM lParam) -> LRESULT {
            EXPECT_EQ(window, target);
            EXPECT_EQ(message, WM_COPYDATA);
            const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
            const auto* p = static_cast<const std::uint8_t*>(data->lpData);
            seen.assign(p, p + data->cbData);
            // Reads one byte past the counted data: for the three bytes sent, p[3] must be zero
            // although cbData is 3.
            terminated = p[data->cbData] == 0;
            where = p;
            return 5;
        });
    ASSERT_TRUE(reply);
    // The callback's return value has to travel back in the reply.
    EXPECT_EQ(reply->value, 5);
    EXPECT_EQ(seen, request.data);
    EXPECT_TRUE(terminated);
    // Only the saved address is compared here; the data behind it is not read again after the
    // callback has returned.
    EXPECT_TRUE(where < bytes.data() || where >= bytes.data() + bytes.size()) << "a copy";

    int delivered = 0;
    // Shared by both refusals below, so the final zero shows that neither reached a window.
    const Deliver count = [&](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return ++delivered; };
    EXPECT_FALSE(Answer(bytes, 78, count)) << "a sender that is not the peer's process";
    // An unknown window still gets a reply, one that carries an error, whereas the wrong sender
    // above gets no reply at all.
    request.window = 0x7FFF0;
    const std::optional<Reply> gone = Answer(EncodeRequest(request), 77, count);
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->error, 1400u) << "no such window here";
    EXPECT_EQ(delivered, 0);
    DestroyWindow(target);
}

} // namespace
