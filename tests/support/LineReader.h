// The output of a child process, line by line: what tests that drive another program read its
// answers with. A wait is for the line itself, bounded only so that a broken child fails a test
// instead of hanging it.
#pragma once

#include <cerrno>
#include <chrono>
#include <optional>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace testsupport {

struct ReadLine {
    std::optional<std::string> line; // without its newline
    bool timedOut = false;           // else, without a line, the output ended
};

// The next line of `fd`, with what was read past it kept in `buffer` for the next call.
inline ReadLine NextLine(int fd, std::string& buffer, std::chrono::milliseconds guard) {
    const auto deadline = std::chrono::steady_clock::now() + guard;
    for (;;) {
        const size_t end = buffer.find('\n');
        if (end != std::string::npos) {
            std::string line = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            return {std::move(line), false};
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        const int ready = left.count() > 0 ? poll(&p, 1, static_cast<int>(left.count())) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return {std::nullopt, true};
        char chunk[4096];
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0)
            return {std::nullopt, false};
        buffer.append(chunk, static_cast<size_t>(n));
    }
}

} // namespace testsupport
