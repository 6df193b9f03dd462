/*
 * Starts one Xvfb child for the process and learns its display number through a pipe. Start
 * returns only when the number has arrived or the child has closed its end, and the exit handler
 * stops the child.
 */
#include "tests/support/XvfbServer.h"

#include "platform/user32/x11/X11.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace x11test {

XvfbServer* XvfbServer::Process() {
    static XvfbServer* server = [] {
        auto* s = new XvfbServer;
        if (!s->Start()) {
            delete s;
            return static_cast<XvfbServer*>(nullptr);
        }
        // The connection is closed first, because Xlib ends the process with an I/O error when its
        // server vanishes.
        std::atexit([] {
            plat::EndX11Connection();
            if (server)
                server->End();
        });
        return s;
    }();
    return server;
}

bool XvfbServer::Start() {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0)
        return false;
    const std::string fd = std::to_string(ready[1]);
    const std::string screen = std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24";
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        // The server goes with the test process however that ends.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // Catches a parent that died before prctl took effect, when no signal would follow.
        if (getppid() != parent)
            _exit(1);
        // Xvfb must inherit this end, so close-on-exec is lifted in the child alone.
        fcntl(ready[1], F_SETFD, 0);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
               "-nolisten", "tcp", "+extension", "GLX", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    // Otherwise the read below would never see end of file if the child died.
    close(ready[1]);
    pid_ = child;
    // Waits for the server to say it is ready: it writes its display number, or ends.
    std::string number;
    char c;
    ssize_t n;
    while ((n = read(ready[0], &c, 1)) == 1 || (n < 0 && errno == EINTR))
        if (n == 1) {
            if (c == '\n')
                break;
            number.push_back(c);
        }
    close(ready[0]);
    if (number.empty()) {
        std::fprintf(stderr, "Xvfb did not start (is it installed?)\n");
        End();
        return false;
    }
    // Reading "99" and a newline gives ":99".
    display_ = ":" + number;
    return true;
}

void XvfbServer::End() {
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    int status;
    // Reaps the child, retrying when a signal interrupts the wait.
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

} // namespace x11test
