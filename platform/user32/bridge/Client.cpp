// The bridge's client side: proxy handles and the calls on them.
#include "platform/base/Status.h"
#include "platform/user32/Core.h"
#include "platform/user32/bridge/Protocol.h"
#include "platform/user32/bridge/Proxies.h"
#include "platform/user32/bridge/Sockets.h"
#include "platform/win32/LastError.h"

#include <map>
#include <mutex>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <unordered_map>

namespace plat::user::bridge {

namespace {

// Copied out of the table by Lookup, so the table's lock is free again before an exchange starts.
struct Proxy {
    std::uint32_t process = 0;
    // Picks the peer's socket together with process. It is part of the lookup key too, so a peer
    // with a reused process ID but another instance gets handles of its own.
    std::uint64_t instance = 0;
    std::uint64_t remote = 0; // the window's handle in its process
};

// Two indexes over the same entries, both filled by ProxyOf under lock. Nothing here removes an
// entry, so a handle keeps naming the same remote window even after that window is gone.
struct Proxies {
    std::mutex lock;
    std::unordered_map<HWND, Proxy> byHandle;
    // Reverse index: a window found twice gets one handle, so callers can compare handles.
    std::map<std::tuple<std::uint32_t, std::uint64_t, std::uint64_t>, HWND> byRemote;
    // Steps of 4 from here keep the low two bits at 2: 0x40000002, 0x40000006, 0x4000000A.
    ULONG_PTR next = 0x40000002;
};

// Allocated once and never deleted, so threads still making calls while the process exits don't
// meet a destroyed mutex or map.
Proxies& TheProxies() {
    static Proxies& proxies = *new Proxies;
    return proxies;
}

std::optional<Proxy> Lookup(HWND handle) {
    Proxies& p = TheProxies();
    std::lock_guard guard(p.lock);
    auto it = p.byHandle.find(handle);
    if (it == p.byHandle.end())
        return std::nullopt;
    return it->second;
}

// The proxy behind a handle a call was given, else nothing with ERROR_INVALID_WINDOW_HANDLE.
std::optional<Proxy> ProxyOrFail(HWND handle) {
    std::optional<Proxy> proxy = Lookup(handle);
    if (!proxy)
        Fail(kInvalidWindowHandle);
    return proxy;
}

// Brings failures back from the helper thread. The last error belongs to a thread, so one set
// there would not reach the caller; Finish sets it instead.
struct Outcome {
    Reply reply;
    DWORD error = ERROR_SUCCESS; // of the call itself: the peer unreachable, gone or late
};

// The request to the process, on the calling thread.
Outcome Exchange(std::uint32_t process, std::uint64_t instance, const Request& request) {
    // One deadline covers the write and the read together, so a slow write leaves less time for
    // the answer.
    const auto deadline = Clock::now() + CallTimeout();
    Outcome outcome;
    int fd = -1;
    if (ConnectTo(SocketPath(process, instance), &fd) != Connect::Connected) {
        outcome.error = kInvalidWindowHandle;
        return outcome;
    }
    std::vector<std::uint8_t> reply(kReplySize);
    // A server run by another user counts as a closed connection: the request isn't written, and
    // the caller sees an invalid window handle.
    Io io = PeerUser(fd) == OwnUser() ? Io::Done : Io::Closed;
    if (io == Io::Done)
        io = WriteAll(fd, EncodeRequest(request), deadline);
    if (io == Io::Done)
        io = ReadExact(fd, reply, deadline);
    close(fd);
    std::optional<Reply> decoded = io == Io::Done ? DecodeReply(reply) : std::nullopt;
    if (decoded)
        outcome.reply = *decoded;
    else
        outcome.error = io == Io::TimedOut ? ERROR_TIMEOUT : kInvalidWindowHandle;
    return outcome;
}

// The request to the proxy's process on a helper thread, while the calling thread serves what
// is sent to it: the peer's handler may send to this thread's windows before it answers.
Outcome Call(const Proxy& proxy, Request request) {
    request.window = proxy.remote;
    request.senderProcess = static_cast<std::uint32_t>(getpid());
    request.senderInstance = OwnInstance();
    State& s = S();
    ThreadQueue* me;
    {
        std::lock_guard lock(s.lock);
        me = &CurrentQueue(s);
    }
    SentItem item;
    Outcome outcome;
    // The thread holds references to this function's locals, so the join has to come before the
    // return. It also makes outcome complete before it is read.
    std::thread exchange([&] {
        outcome = Exchange(proxy.process, proxy.instance, request);
        // Setting done under the lock that WaitForReply is called with keeps the wake-up from
        // falling between a check of done and the sleep.
        std::lock_guard lock(s.lock);
        item.done = true;
        me->wake.notify_all();
    });
    {
        std::unique_lock lock(s.lock);
        WaitForReply(lock, *me, item);
    }
    exchange.join();
    return outcome;
}

// The reply's value, with the last error the call or the peer left.
LRESULT Finish(const Outcome& outcome) {
    // A failed exchange has no reply to use, so the result is 0. An error reported by the peer
    // still comes with its value, and success leaves the last error as it was.
    if (outcome.error != ERROR_SUCCESS) {
        SetLastError(outcome.error);
        return 0;
    }
    if (outcome.reply.error != ERROR_SUCCESS)
        SetLastError(outcome.reply.error);
    return static_cast<LRESULT>(outcome.reply.value);
}

// A query whose answer is in the reply's other fields; nothing when it failed.
std::optional<Reply> Query(const Proxy& proxy, Op op) {
    Request request;
    request.op = op;
    const Outcome outcome = Call(proxy, request);
    Finish(outcome);
    // A reply carrying an error is still returned, so callers test the field they need for 0.
    return outcome.error ? std::nullopt : std::optional<Reply>(outcome.reply);
}

BOOL Simple(HWND handle, Op op, std::int32_t argument = 0) {
    const std::optional<Proxy> proxy = ProxyOrFail(handle);
    if (!proxy)
        return FALSE;
    Request request;
    request.op = op;
    request.argument = argument;
    return static_cast<BOOL>(Finish(Call(*proxy, request)));
}

} // namespace

HWND ProxyOf(std::uint32_t process, std::uint64_t instance, std::uint64_t remote) {
    Proxies& p = TheProxies();
    std::lock_guard guard(p.lock);
    auto key = std::make_tuple(process, instance, remote);
    auto it = p.byRemote.find(key);
    if (it != p.byRemote.end())
        return it->second;
    HWND handle = reinterpret_cast<HWND>(p.next);
    p.next += 4;
    p.byHandle.emplace(handle, Proxy{process, instance, remote});
    p.byRemote.emplace(key, handle);
    return handle;
}

// Answers from the local table without asking the peer, so it stays true for a window that has
// since been destroyed.
bool IsKnownProxy(HWND window) {
    return Lookup(window).has_value();
}

HWND FindRemote(const std::optional<std::u16string>& className,
                const std::optional<std::u16string>& title) {
    Request request;
    request.op = Op::Find;
    request.senderProcess = static_cast<std::uint32_t>(getpid());
    request.senderInstance = OwnInstance();
    request.className = className;
    request.title = title;
    // DecodeRequest would refuse longer names, so no peer is asked about them.
    if ((className && className->size() > kMaxClassUnits) ||
        (title && title->size() > kMaxTitleUnits))
        return nullptr;
    const std::vector<std::uint8_t> bytes = EncodeRequest(request);
    // Shared by all peers, so the waits for several slow ones don't add up.
    const auto deadline = Clock::now() + CallTimeout();
    // Every peer is asked first, then the answers are read: they look in parallel.
    std::vector<std::pair<PeerSocket, int>> asked;
    for (const PeerSocket& peer : ListPeers()) {
        int fd = -1;
        if (ConnectTo(peer.path, &fd) != Connect::Connected)
            continue;
        if (PeerUser(fd) == OwnUser() && WriteAll(fd, bytes, deadline) == Io::Done)
            asked.emplace_back(peer, fd);
        else
            close(fd);
    }
    const PeerSocket* best = nullptr;
    Reply bestReply;
    for (auto& [peer, fd] : asked) {
        std::vector<std::uint8_t> bytesIn(kReplySize);
        std::optional<Reply> reply;
        if (ReadExact(fd, bytesIn, deadline) == Io::Done)
            reply = DecodeReply(bytesIn);
        close(fd);
        // A zero window means the peer has no match. The strict comparison keeps the first peer
        // asked on a tie: with stamps 5, 9 and 9 the second wins.
        if (reply && reply->window && (!best || reply->stamp > bestReply.stamp)) {
            best = &peer;
            bestReply = *reply;
        }
    }
    return best ? ProxyOf(best->process, best->instance, bestReply.window) : nullptr;
}

LRESULT SendToProxy(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    const std::optional<Proxy> proxy = ProxyOrFail(handle);
    if (!proxy)
        return 0;
    Request request;
    request.op = Op::Send;
    request.message = message;
    if (message == WM_COPYDATA) {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        // Zero bytes with a null lpData are allowed and send an empty block; a count without a
        // pointer is not.
        if (!data || data->cbData > kMaxCopyData || (data->cbData && !data->lpData)) {
            Fail(ERROR_INVALID_PARAMETER);
            return 0;
        }
        const auto* bytes = static_cast<const std::uint8_t*>(data->lpData);
        request.dataId = data->dwData;
        request.data.assign(bytes, bytes + data->cbData);
        // The sender's own window travels as a window; any other value would mean nothing there.
        const HWND sender = reinterpret_cast<HWND>(wParam);
        // IsProxy comes first because IsWindow on a proxy would ask its process. A sender that
        // fails these tests leaves senderWindow 0, and the send still goes ahead.
        if (sender && !IsProxy(sender) && IsWindow(sender) && sender != GetDesktopWindow())
            request.senderWindow = reinterpret_cast<std::uint64_t>(sender);
    } else if (!IsPointerFree(message)) {
        Fail(ERROR_INVALID_PARAMETER);
        return 0;
    } else {
        request.wParam = wParam;
        request.lParam = static_cast<std::uint64_t>(lParam);
    }
    return Finish(Call(*proxy, std::move(request)));
}

BOOL PostToProxy(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    const std::optional<Proxy> proxy = ProxyOrFail(handle);
    if (!proxy)
        return FALSE;
    // WM_COPYDATA is refused here too, since IsPointerFree doesn't list it: it can be sent but not
    // posted.
    if (!IsPointerFree(message)) {
        Fail(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Request request;
    request.op = Op::Post;
    request.message = message;
    request.wParam = wParam;
    request.lParam = static_cast<std::uint64_t>(lParam);
    // Goes through Call like a send, so posting also waits for the peer's reply or the time-out.
    return static_cast<BOOL>(Finish(Call(*proxy, std::move(request))));
}

BOOL ShowProxy(HWND proxy, int showCommand) {
    return Simple(proxy, Op::Show, showCommand);
}
BOOL IsProxyIconic(HWND proxy) {
    return Simple(proxy, Op::IsIconic);
}
BOOL IsProxyWindow(HWND proxy) {
    return Simple(proxy, Op::IsWindow);
}
BOOL IsProxyVisible(HWND proxy) {
    return Simple(proxy, Op::IsVisible);
}
BOOL BringProxyToTop(HWND proxy) {
    return Simple(proxy, Op::BringToTop);
}
BOOL SetProxyForeground(HWND proxy) {
    return Simple(proxy, Op::SetForeground);
}

HWND ProxyLastActivePopup(HWND handle) {
    const std::optional<Proxy> proxy = ProxyOrFail(handle);
    const std::optional<Reply> reply = proxy ? Query(*proxy, Op::LastActivePopup) : std::nullopt;
    if (!reply || !reply->window)
        return nullptr;
    // The popup belongs to the same process and instance as the window asked about. When the peer
    // names that very window, ProxyOf gives back the original handle.
    return ProxyOf(proxy->process, proxy->instance, reply->window);
}

DWORD ProxyThreadProcessId(HWND handle, LPDWORD processId) {
    const std::optional<Proxy> proxy = ProxyOrFail(handle);
    const std::optional<Reply> reply = proxy ? Query(*proxy, Op::ThreadProcessId) : std::nullopt;
    // Thread 0 stands for no window; *processId is left untouched then.
    if (!reply || !reply->thread)
        return 0;
    if (processId)
        *processId = reply->process;
    return reply->thread;
}

} // namespace plat::user::bridge
