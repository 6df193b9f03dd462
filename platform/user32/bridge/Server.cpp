// The bridge's server side: the listening socket, one thread per connection, and each request
// carried out on this process's windows.
#include "platform/user32/bridge/Server.h"
#include "platform/base/Status.h"
#include "platform/user32/Core.h"
#include "platform/user32/bridge/Protocol.h"
#include "platform/user32/bridge/Proxies.h"
#include "platform/user32/bridge/Sockets.h"
#include "platform/win32/LastError.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace plat::user::bridge {

namespace {

// Connections served at once; more wait in the listen queue or are closed.
constexpr int kMaxConnections = 32;

// Slots in use: ListenLoop takes one before it starts a thread, and the thread gives it back after
// closing its descriptor.
std::atomic<int> gActive{0};
std::string gPath;

// Runs at normal exit. A killed process leaves its socket file behind, and a peer's ConnectTo
// removes it when the connection is refused.
void RemoveSocket() {
    if (!gPath.empty())
        unlink(gPath.c_str());
}

// A window of this process that a peer may name.
bool IsOwnWindow(HWND window) {
    // The handle comes from another process, so it is checked before use. Proxies are turned away
    // so that a request is not passed on to a third process.
    return window && window != GetDesktopWindow() && !IsProxy(window) && IsWindow(window);
}

// Handles one request and leaves the descriptor for the calling thread to close. After a refusal
// or a failed read it returns without writing, so the peer sees only the close.
void Serve(int fd) {
    std::uint32_t process = 0;
    if (PeerUser(fd, &process) != OwnUser())
        return; // another user's process: closed unanswered
    // One deadline covers header and body together; the body does not start the time again.
    const auto deadline = Clock::now() + CallTimeout();
    std::vector<std::uint8_t> bytes(kHeaderSize);
    if (ReadExact(fd, bytes, deadline) != Io::Done)
        return;
    const std::optional<std::uint32_t> length = DecodeHeader(bytes);
    if (!length)
        return;
    bytes.resize(kHeaderSize + *length);
    if (ReadExact(fd, std::span(bytes).subspan(kHeaderSize), deadline) != Io::Done)
        return;
    const std::optional<Reply> reply = Answer(bytes, process, &SendMessageW);
    // The reply gets a fresh deadline, because Answer may have used up the first one waiting for a
    // window procedure.
    if (reply)
        WriteAll(fd, EncodeReply(*reply), Clock::now() + CallTimeout());
}

void ListenLoop(int listener) {
    for (;;) {
        // The listener itself blocks, so this waits for a connection. The accepted socket must not
        // block, because ReadExact and WriteAll keep their deadlines by polling.
        const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN)
                continue;
            if (errno != EMFILE && errno != ENFILE && errno != ENOBUFS && errno != ENOMEM)
                return;
            // Out of descriptors or memory: the waiting connection stays queued; try again once
            // others had a moment to close theirs.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        // fetch_add returns the count before the addition: with 32 being served, the next
        // connection gets 32, gives its slot back and is closed.
        if (gActive.fetch_add(1) >= kMaxConnections) {
            gActive.fetch_sub(1);
            close(fd);
            continue;
        }
        std::thread([fd] {
            Serve(fd);
            close(fd);
            gActive.fetch_sub(1);
        }).detach();
    }
}

// A failure at any step returns quietly, and Listen's once_flag then counts Start as done, so
// there is no second try.
void Start() {
    if (Folder().empty())
        return;
    const std::string path = SocketPath(static_cast<std::uint32_t>(getpid()), OwnInstance());
    // The same name with a leading dot, which ListPeers skips, so peers do not find the socket
    // before it listens.
    const std::string hidden = Folder() + "/." + path.substr(Folder().size() + 1);
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        return;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // No length check is needed here: Secure accepts a folder only if this name still fits with
    // its terminator.
    std::memcpy(address.sun_path, hidden.c_str(), hidden.size() + 1);
    unlink(hidden.c_str());
    if (bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 64) != 0 || rename(hidden.c_str(), path.c_str()) != 0) {
        unlink(hidden.c_str());
        close(listener);
        return;
    }
    gPath = path;
    std::atexit(RemoveSocket);
    std::thread(ListenLoop, listener).detach();
}

// Find is settled first because it names no window; the other operations need a live window of
// this process.
Reply Carry(const Request& request, const Deliver& deliver) {
    Reply reply;
    reply.process = static_cast<std::uint32_t>(getpid());
    if (request.op == Op::Find) {
        const PeerMatch match = FindTopLevelForPeer(request.className, request.title);
        reply.window = reinterpret_cast<std::uint64_t>(match.window);
        reply.stamp = match.activated;
        if (!match.window)
            reply.error = ERROR_FILE_NOT_FOUND;
        return reply;
    }
    const HWND window = reinterpret_cast<HWND>(request.window);
    if (!IsOwnWindow(window)) {
        reply.error = kInvalidWindowHandle;
        return reply;
    }
    // Cleared so that the GetLastError at the end does not report a leftover from before the
    // operation.
    SetLastError(ERROR_SUCCESS);
    switch (request.op) {
    case Op::Send:
        if (request.message == WM_COPYDATA) {
            // A private copy with one zero byte after the data, which cbData does not count.
            std::vector<std::uint8_t> copy(request.data.size() + 1, 0);
            std::copy(request.data.begin(), request.data.end(), copy.begin());
            // Five bytes of data give a six-byte copy and a cbData of 5. The structure and the
            // copy live only until deliver returns.
            COPYDATASTRUCT data{static_cast<ULONG_PTR>(request.dataId),
                                static_cast<DWORD>(request.data.size()), copy.data()};
            // The receiver needs a handle that means something in this process; the sender's own
            // number could be nothing here, or a different window.
            const HWND sender =
                request.senderWindow
                    ? ProxyOf(request.senderProcess, request.senderInstance, request.senderWindow)
                    : nullptr;
            reply.value = deliver(window, WM_COPYDATA, reinterpret_cast<WPARAM>(sender),
                                  reinterpret_cast<LPARAM>(&data));
        } else {
            reply.value = deliver(window, request.message, static_cast<WPARAM>(request.wParam),
                                  static_cast<LPARAM>(request.lParam));
        }
        break;
    case Op::Post:
        reply.value = PostMessageW(window, request.message, static_cast<WPARAM>(request.wParam),
                                   static_cast<LPARAM>(request.lParam));
        break;
    case Op::Show:
        reply.value = ShowWindow(window, request.argument);
        break;
    case Op::IsIconic:
        reply.value = IsIconic(window);
        break;
    case Op::IsWindow:
        reply.value = TRUE;
        break;
    case Op::IsVisible:
        reply.value = IsWindowVisible(window);
        break;
    case Op::BringToTop: {
        // The lambda writes to this local by reference, so the call has to finish before the case
        // goes on; the final true asks for that wait.
        BOOL raised = FALSE;
        RunOnWindowThread(
            window, [&] { raised = BringWindowToTop(window); }, true);
        reply.value = raised;
        break;
    }
    case Op::SetForeground:
        reply.value = SetForegroundWindow(window);
        break;
    case Op::LastActivePopup:
        reply.window = reinterpret_cast<std::uint64_t>(GetLastActivePopup(window));
        break;
    case Op::ThreadProcessId:
        reply.thread = GetWindowThreadProcessId(window, nullptr);
        break;
    case Op::Find:
        break;
    }
    reply.error = GetLastError();
    return reply;
}

} // namespace

// The process check comes before Carry because Carry builds the sender's proxy from the process
// number in the request.
std::optional<Reply> Answer(std::span<const std::uint8_t> bytes, std::uint32_t peerProcess,
                            const Deliver& deliver) {
    const std::optional<Request> request = DecodeRequest(bytes);
    // The sender names its own process, as its credentials say.
    if (!request || request->senderProcess != peerProcess)
        return std::nullopt;
    return Carry(*request, deliver);
}

void Listen() {
    static std::once_flag once;
    std::call_once(once, Start);
}

} // namespace plat::user::bridge
