// A second process for the tests: the mfc_peer program (MfcPeer.cpp says what it understands),
// driven through its standard input and output. Every wait for an answer waits for the answer
// itself, bounded only so that a broken peer fails the test instead of hanging it.
//
// The process test program gives itself a private runtime folder before its first window, so its
// peers find only each other; the peers inherit it.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

class Peer {
public:
    // The peer inherits this process's environment but for `changes`: a variable with a value is
    // set to it, one without is removed (e.g. another runtime folder: another session).
    using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;
    explicit Peer(const Environment& changes = {});
    // Closes the peer's input (it ends) and reaps it, unless it was killed.
    ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    void Send(const std::string& command);
    // The next line it wrote; empty (and a failure) when none came.
    std::string Line();
    std::string Ask(const std::string& command) {
        Send(command);
        return Line();
    }
    void Kill();

    pid_t pid = -1;

private:
    int in_ = -1;
    int out_ = -1;
    std::string buffer_;
};
