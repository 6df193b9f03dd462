// Names that other processes of the user see: a named mutex binds an abstract Unix socket named
// by the user ID, the session and the object's name (hashed when the whole would not fit the
// socket address), and holds it while the process keeps a handle. The session is the user's
// runtime folder ($XDG_RUNTIME_DIR, read once), the same that scopes the window bridge: the
// processes that see each other's windows see each other's names. The kernel drops the binding when
// its socket closes, so the name dies with the process that holds it, a crash included. Binding
// only marks existence: nothing listens or connects on it.
//
// Limits: a process that opened a name another process holds does not keep it alive; abstract
// socket names carry no access rights, so any local process could take a name first.
#pragma once

#include <string>
#include <string_view>

namespace plat {

class SystemName {
public:
    SystemName() = default;
    SystemName(SystemName&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    SystemName& operator=(SystemName&& other) noexcept;
    ~SystemName() { Close(); }

    enum class Result { Bound, HeldElsewhere, Failed };
    // Binds the name of `kind` (for example "mutex") for this process.
    Result Bind(std::string_view kind, std::u16string_view name);
    bool IsBound() const { return fd_ >= 0; }
    void Close();

private:
    int fd_ = -1;
};

// Whether another process holds the name now.
bool SystemNameHeldElsewhere(std::string_view kind, std::u16string_view name);

// The socket address text (without the leading zero byte of the abstract namespace).
std::string SystemNameAddress(std::string_view kind, std::u16string_view name);

} // namespace plat
