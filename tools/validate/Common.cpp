/*
 * Runs checks in child processes, so that a crash or hang in a plug-in becomes one reported
 * failure instead of ending the whole run. isolated() forks, the child runs the checks on its own
 * Report and sends the count and the failure texts back through a pipe, and the parent replays
 * them into the caller's Report. If the child dies or runs out of time, the parent takes the
 * reason from the child's captured standard error. The other functions load the plug-in, act as
 * its host, make test signals, compare results and detect writes outside a buffer.
 */
#include "Validator.h"

#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Shared.h"

namespace validate {

// Counts every failure but lists each text once: a repeat raises the number at the same position
// in repeats, so failed and repeats must grow together. After 40 different texts new ones are only
// counted.
void Report::fail(const std::string& what)
{
    std::lock_guard<std::mutex> hold(lock);
    ++failures;
    const auto at = std::find(failed.begin(), failed.end(), what);
    if (at != failed.end()) {
        ++repeats[static_cast<std::size_t>(at - failed.begin())];
        return;
    }
    if (failed.size() < 40) {
        failed.push_back(what);
        repeats.push_back(1);
    }
}

void Report::note(const std::string& what)
{
    std::lock_guard<std::mutex> hold(lock);
    notes.push_back(what);
}

long Report::failureCount() const
{
    std::lock_guard<std::mutex> hold(lock);
    return failures;
}

std::string Report::summary() const
{
    std::lock_guard<std::mutex> hold(lock);
    std::string out = std::to_string(checks.load()) + " checks, " + std::to_string(failures)
                      + (failures == 1 ? " failure" : " failures");
    for (const std::string& n : notes) out += " (" + n + ")";
    for (std::size_t i = 0; i < failed.size(); ++i) {
        out += "\n      - " + failed[i];
        if (repeats[i] > 1) out += " [x" + std::to_string(repeats[i]) + "]";
    }
    return out;
}

std::vector<std::string> Report::failureTexts() const
{
    std::lock_guard<std::mutex> hold(lock);
    return failed;
}

// The file loses its name at once and lives on through the descriptor, so nothing is left in /tmp
// even after a crash. If it cannot be made, fd is negative and the other methods do nothing.
StderrCapture::StderrCapture()
{
    char name[] = "/tmp/nts-validate-XXXXXX";
    fd = mkstemp(name);
    if (fd >= 0) unlink(name);
}

StderrCapture::~StderrCapture()
{
    if (fd >= 0) close(fd);
}

void StderrCapture::redirectHere()
{
    if (fd >= 0) dup2(fd, 2);
}

// Copies the captured text to the real standard error and returns the line that best explains a
// crash, or an empty string. Call it after the child has ended; it closes the file, so a second
// call returns nothing.
std::string StderrCapture::relayAndReason()
{
    if (fd < 0) return {};
    std::string text;
    char chunk[4096];
    // The child writes through the same open file, so the shared position stands at the end of its
    // output.
    lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<std::size_t>(n));
    for (std::size_t at = 0; at < text.size();) {
        const ssize_t n = write(2, text.data() + at, text.size() - at);
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
    }
    close(fd);
    fd = -1;
    auto lineWith = [&](const char* mark) -> std::string {
        const std::size_t at = text.find(mark);
        if (at == std::string::npos) return {};
        const std::size_t start = text.rfind('\n', at);
        const std::size_t from = start == std::string::npos ? 0 : start + 1;
        // Without a newline after the mark the length becomes huge, and substr stops at the end of
        // the text.
        std::string line = text.substr(from, text.find('\n', at) - from);
        if (line.size() > 220) line.resize(220);
        return line;
    };
    // The order is a ranking, not the position in the text: a "SUMMARY: " line wins over an
    // "ERROR: " line printed before it.
    for (const char* mark : {"SUMMARY: ", "runtime error:", "X Error of failed request",
                             "XIO:", "ERROR: ", "terminate called"}) {
        std::string line = lineWith(mark);
        if (line.empty()) continue;
        if (std::strcmp(mark, "X Error of failed request") == 0) {
            const std::string opcode = lineWith("Major opcode of failed request");
            // The X library prints the request on a line of its own; the part after its colon is
            // joined to the error line.
            if (!opcode.empty()) line += ";" + opcode.substr(opcode.find(':') + 1);
        }
        return line;
    }
    return {};
}

void isolated(const std::string& name, Report& report, const std::function<void(Report&)>& body,
              int timeoutSeconds)
{
    int fds[2];
    if (pipe(fds) != 0) {
        report.fail(name + ": no pipe");
        return;
    }
    // Text still buffered at the fork would be copied into the child and could be printed twice.
    std::fflush(stdout);
    std::fflush(stderr);
    StderrCapture capture;
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        report.fail(name + ": cannot fork");
        return;
    }
    if (child == 0) {
        capture.redirectHere();
        close(fds[0]);
        step(name);
        Report own;
        body(own);
        // The count goes first, on a line of its own, so even a run without checks sends "0" and a
        // newline.
        std::string out = std::to_string(own.checkCount()) + "\n";
        for (const std::string& f : own.failureTexts()) out += f + "\n";
        for (std::size_t at = 0; at < out.size();) {
            const ssize_t n = write(fds[1], out.data() + at, out.size() - at);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
        close(fds[1]);
        // Leaves without running the exit handlers and static destructors inherited from the
        // parent.
        _exit(0);
    }
    // The parent has to close its copy of the write end, or read would not report the end when the
    // child is gone.
    close(fds[1]);
    std::string got;
    char chunk[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    bool timedOut = false;
    for (;;) {
        pollfd ready{fds[0], POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        // Waits at most a second at a time; a timeout or an interrupted poll goes back to the
        // check of the deadline.
        if (poll(&ready, 1, static_cast<int>(std::min<long long>(left.count(), 1000))) <= 0)
            continue;
        const ssize_t n = read(fds[0], chunk, sizeof chunk);
        if (n <= 0) break;
        got.append(chunk, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (timedOut) kill(child, SIGKILL);
    int status = 0;
    // Collects the child after a kill as well, so no zombie remains and its output is complete
    // before it is read.
    waitpid(child, &status, 0);
    const std::string reason = capture.relayAndReason();
    step(name + " (done)");
    if (timedOut) {
        report.fail(name + format(": timed out after %d s", timeoutSeconds));
        return;
    }
    const bool clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // An exit status of 0 with no data is also a failure: the checked code ended the process
    // before the results were sent.
    if (!clean || got.empty()) {
        report.fail(name + ": "
                    + (WIFSIGNALED(status)
                           ? format("crashed with signal %d (%s)", WTERMSIG(status),
                                    strsignal(WTERMSIG(status)))
                           : format("the process ended with exit status %d", WEXITSTATUS(status)))
                    + (reason.empty() ? "" : ": " + reason));
        return;
    }
    std::size_t start = 0, line = 0;
    while (start < got.size()) {
        const std::size_t end = std::min(got.find('\n', start), got.size());
        const std::string text = got.substr(start, end - start);
        // With "12", then "bad gain", check(true, "") is called twelve times and fail("bad gain")
        // once.
        if (line++ == 0) {
            const long checks = std::atol(text.c_str());
            for (long i = 0; i < checks; ++i) report.check(true, "");
        } else if (!text.empty()) {
            report.fail(text);
        }
        start = end + 1;
    }
}

// Stores the name of the current step, cut to fit with its terminating zero; without g_shared it
// does nothing.
void step(const std::string& what)
{
    if (g_shared == nullptr) return;
    const std::size_t n = std::min(what.size(), sizeof g_shared->step - 1);
    std::memcpy(g_shared->step, what.data(), n);
    g_shared->step[n] = '\0';
}

// Only VSTPluginMain is required. The other entry points may be null after a successful load, so
// test them before use.
bool Plugin::load()
{
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* e = dlerror();
        error = e != nullptr ? e : "dlopen failed";
        return false;
    }
    vstMain = reinterpret_cast<AEffect* (*)(audioMasterCallback)>(dlsym(handle, "VSTPluginMain"));
    auEntry = dlsym(handle, "AUPlugEntry");
    rtasOpen = dlsym(handle, "NewMachOPlugIn");
    rtasClose = dlsym(handle, "CloseMachOPlugIn");
    if (vstMain == nullptr) {
        error = "no VSTPluginMain";
        return false;
    }
    return true;
}

HostLog g_hostLog;

VstIntPtr hostCallback(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr, void*, float)
{
    // Relaxed order is enough, because these are plain counters and no other data depends on them.
    g_hostLog.calls.fetch_add(1, std::memory_order_relaxed);
    switch (opcode) {
    case 0:  // automate
        g_hostLog.automate.fetch_add(1, std::memory_order_relaxed);
        if (index < 0 || index >= kNumParams)
            g_hostLog.badIndex.fetch_add(1, std::memory_order_relaxed);
        return 0;
    // Both carry a parameter index, which is held to the same range of 0 to kNumParams - 1.
    case 43:
    case 44:
        if (index < 0 || index >= kNumParams)
            g_hostLog.badIndex.fetch_add(1, std::memory_order_relaxed);
        return 1;
    case 1: return kVstVersion;  // version
    case 16: return 44100;       // sample rate
    case 17: return 1024;        // block size
    default: return 0;
    }
}

Vst::Vst(Plugin& plugin)
{
    AEffect* e = plugin.vstMain(&hostCallback);
    // A null or unmarked result is not stored; close() then has nothing to do, and render() must
    // not be called.
    if (e != nullptr && e->magic == kEffectMagic) effect = e;
}

void Vst::close()
{
    if (effect == nullptr) return;
    AEffect* e = effect;
    // Cleared before the call, so a second close, even from within effClose, does nothing.
    effect = nullptr;
    e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
}

void Vst::render(const float* in0, const float* in1, float* out0, float* out1, int frames)
{
    // The interface takes pointers to non-const samples, hence the casts.
    float* ins[2] = {const_cast<float*>(in0), const_cast<float*>(in1)};
    float* outs[2] = {out0, out1};
    effect->processReplacing(effect, ins, outs, frames);
}

// Two sines with a peak below 0.4. The offset continues the signal across blocks: 64 frames at
// offset 64 equal frames 64 to 127 of one long call. A negative count gives an empty vector.
std::vector<float> testSignal(int frames, double rate, int offset)
{
    const double pi = std::acos(-1.0);
    std::vector<float> x(static_cast<std::size_t>(frames > 0 ? frames : 0));
    for (std::size_t n = 0; n < x.size(); ++n) {
        const double t = static_cast<double>(static_cast<long>(n) + offset) / rate;
        x[n] = static_cast<float>(0.3 * std::sin(2 * pi * 220.0 * t)
                                  + 0.1 * std::sin(2 * pi * 1375.0 * t));
    }
    return x;
}

double maxDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size()) return INFINITY;
    double worst = 0.0;
    for (std::size_t n = 0; n < a.size(); ++n) {
        const double d = std::fabs(static_cast<double>(a[n]) - static_cast<double>(b[n]));
        // A NaN would otherwise be lost, as std::max(worst, NaN) keeps worst. Infinity also stands
        // for unequal lengths, so any limit on the result fails.
        if (!std::isfinite(d)) return INFINITY;
        worst = std::max(worst, d);
    }
    return worst;
}

bool allFinite(const float* x, std::size_t n, std::size_t* firstBad)
{
    for (std::size_t i = 0; i < n; ++i)
        if (!std::isfinite(x[i])) {
            if (firstBad != nullptr) *firstBad = i;
            return false;
        }
    return true;
}

std::string format(const char* fmt, ...)
{
    char text[512];
    va_list args;
    va_start(args, fmt);
    // Longer text is cut to 511 characters.
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

// Lays out kGuard guard bytes, size usable bytes set to fill, and kGuard guard bytes again; writes
// just before or after the usable part show up in guardsIntact().
Guarded::Guarded(std::size_t size, unsigned char fill)
    : bytes(size + 2 * kGuard, kGuardByte), size_(size), fill_(fill)
{
    std::fill(bytes.begin() + kGuard, bytes.begin() + static_cast<long>(kGuard + size), fill);
}

bool Guarded::guardsIntact() const
{
    for (std::size_t i = 0; i < kGuard; ++i)
        if (bytes[i] != kGuardByte || bytes[kGuard + size_ + i] != kGuardByte) return false;
    return true;
}

bool Guarded::untouched() const
{
    for (std::size_t i = 0; i < size_; ++i)
        if (bytes[kGuard + i] != fill_) return false;
    return true;
}

// Looks for a zero byte inside the usable part only. The fill value must not be zero, or this is
// true before anything is written.
bool Guarded::terminated() const
{
    for (std::size_t i = 0; i < size_; ++i)
        if (bytes[kGuard + i] == 0) return true;
    return false;
}

}  // namespace validate
