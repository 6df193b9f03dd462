// A private X server for tests and benchmarks: Xvfb on a free display (-displayfd), with GLX, a
// 24-bit screen and no TCP. Ready when it has written its display number; ended by the process ID
// it was started with. One per process, started on first use and ended as the process exits,
// after the window layer's connection to it is closed.
#pragma once

#include <string>
#include <sys/types.h>

namespace x11test {

class XvfbServer {
public:
    // The process's server; null when it cannot start.
    static XvfbServer* Process();
    const std::string& display() const { return display_; }
    pid_t pid() const { return pid_; }
    static constexpr int kWidth = 1280;
    static constexpr int kHeight = 1024;

private:
    bool Start();
    void End();
    std::string display_;
    pid_t pid_ = -1;
};

} // namespace x11test
