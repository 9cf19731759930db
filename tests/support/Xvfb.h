// An X server of a test's own: Xvfb on a free display (it picks the number
// itself and writes it to a pipe), with DISPLAY pointed at it, and a
// screenshot of a window as 0xRRGGBB pixels. Tests skip only where Xvfb is
// not installed; one that is installed but does not start is a failure.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace xvfb {

inline std::string findOnPath(const char* name)
{
    const char* path = std::getenv("PATH");
    std::string all = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= all.size()) {
        const std::size_t end = all.find(':', start);
        const std::string dir =
            all.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return {};
}

class Server {
public:
    Server() = default;
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    ~Server() { stop(); }

    // Starts the server with one screen of the given geometry; running()
    // tells whether a client got through, error() why not.
    void start(const char* screen)
    {
        const std::string xvfb = findOnPath("Xvfb");
        if (xvfb.empty()) return;
        installed_ = true;
        int fds[2];
        if (pipe(fds) != 0) {
            error_ = "no pipe for Xvfb";
            return;
        }
        pid = fork();
        if (pid < 0) {
            close(fds[0]);
            close(fds[1]);
            error_ = "cannot fork Xvfb";
            return;
        }
        if (pid == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            if (std::freopen("/dev/null", "w", stderr) == nullptr) _exit(126);
            execl(xvfb.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen,
                  "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The number ends with a newline, possibly in a write of its own:
        // closing the pipe before it arrives would kill the server.
        char number[32] = {};
        std::size_t got = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (got < sizeof number - 1 && std::memchr(number, '\n', got) == nullptr) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd ready{fds[0], POLLIN, 0};
            if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) != 1) break;
            const ssize_t n = read(fds[0], number + got, sizeof number - 1 - got);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        close(fds[0]);
        if (std::memchr(number, '\n', got) == nullptr) {
            error_ = "Xvfb did not start";
            return;
        }
        name_ = ":" + std::to_string(std::atoi(number));
        setenv("DISPLAY", name_.c_str(), 1);
        // Ready once a client gets through.
        Display* probe = nullptr;
        for (int attempt = 0; attempt < 200 && probe == nullptr; ++attempt) {
            probe = XOpenDisplay(name_.c_str());
            if (probe == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (probe == nullptr) {
            error_ = "no connection to Xvfb on " + name_;
            return;
        }
        XCloseDisplay(probe);
        running_ = true;
    }

    void stop()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            pid = 0;
        }
        running_ = false;
    }

    bool installed() const { return installed_; }
    bool running() const { return running_; }
    const std::string& error() const { return error_; }
    const std::string& displayName() const { return name_; }

private:
    pid_t pid = 0;
    bool installed_ = false;
    bool running_ = false;
    std::string error_;
    std::string name_;
};

// The window's top-left width x height pixels as 0xRRGGBB (a 24-bit visual).
inline std::vector<std::uint32_t> screenshot(Display* x, Window window, int width, int height)
{
    XSync(x, False);
    XImage* image = XGetImage(x, window, 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    std::vector<std::uint32_t> out(static_cast<std::size_t>(width)
                                   * static_cast<std::size_t>(height));
    if (image == nullptr) return out;
    for (int yy = 0; yy < height; ++yy)
        for (int xx = 0; xx < width; ++xx) {
            const unsigned long p = XGetPixel(image, xx, yy);
            out[static_cast<std::size_t>(yy) * width + xx] = static_cast<std::uint32_t>(
                (((p & image->red_mask) >> 16) << 16) | (((p & image->green_mask) >> 8) << 8)
                | (p & image->blue_mask));
        }
    XDestroyImage(image);
    return out;
}

inline int mismatches(const std::vector<std::uint32_t>& shot,
                      const std::vector<std::uint32_t>& expected)
{
    if (shot.size() != expected.size()) return -1;
    int wrong = 0;
    for (std::size_t i = 0; i < shot.size(); ++i) wrong += shot[i] != expected[i];
    return wrong;
}

// The child windows of `of`, after the server has seen every request.
inline std::vector<Window> children(Display* x, Window of)
{
    XSync(x, False);
    Window root = 0, up = 0, *list = nullptr;
    unsigned count = 0;
    std::vector<Window> out;
    if (XQueryTree(x, of, &root, &up, &list, &count) != 0)
        for (unsigned i = 0; i < count; ++i) out.push_back(list[i]);
    if (list != nullptr) XFree(list);
    return out;
}

}  // namespace xvfb
