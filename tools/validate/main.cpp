// nts-validate PLUGIN.so...: every group on every file, one line per group,
// exit status 1 when any group fails.
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Shared.h"
#include "Validator.h"
#include "Xvfb.h"

namespace validate {
// Points at the page that main maps before the first fork, so what a child writes here can still
// be read by the parent after the child has died.
Shared* g_shared = nullptr;
}

#if defined(__SANITIZE_THREAD__)
// A race fails the step it happens in, by its name, instead of a warning
// among the output.
extern "C" const char* __tsan_default_options() { return "halt_on_error=1"; }
#endif

namespace {

using namespace validate;

// The X server of our own; a global, so that children (which never stop it)
// still reach it when the leak checker looks at their exit.
xvfb::Server* g_server = nullptr;

// One row of the group table. run answers false when the group does not apply to the file, which
// prints SKIP. needsX only makes main start a server; the group runs even when none came up.
struct Group {
    const char* name;
    bool (*run)(Plugin&, const Options&, Report&);
    bool needsX;
};

// Groups run in this order. The usage text, the check of --groups and the decision to start an X
// server all read this table too, so a new group needs only a new row.
const Group kGroups[] = {
    {"lifecycle", groupLifecycle, false},   {"dispatcher", groupDispatcher, false},
    {"audio", groupAudio, false},           {"threads", groupThreads, true},
    {"editor", groupEditor, true},          {"state", groupState, false},
    {"allocation", groupAllocation, false}, {"au-entry", groupAudioUnit, false},
    {"rtas-entry", groupRtas, false},
};

void usage()
{
    std::fprintf(stderr,
                 "usage: nts-validate [--groups a,b,...] [--quick] [--generic] [--race-seconds S]\n"
                 "                    [--timeout S] [--no-xvfb] PLUGIN.so...\n"
                 "  --generic  any VST 2.4 effect: skips the checks of this product's answers\n"
                 "groups:");
    for (const Group& g : kGroups) std::fprintf(stderr, " %s", g.name);
    std::fprintf(stderr, "\n");
}

// Commas around both the list and the name make only whole names match: with "audio,editor",
// ",audio," is found in ",audio,editor,", but ",au," is not. An empty list selects every group.
bool selected(const std::string& list, const char* name)
{
    if (list.empty()) return true;
    std::string padded = "," + list + ",";
    return padded.find(std::string(",") + name + ",") != std::string::npos;
}

// Expects the status of a child that has ended. The signal is tested first because an exit status
// has meaning only for a process that exited by itself.
std::string exitText(int status)
{
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        return format("crashed with signal %d (%s)", sig, strsignal(sig));
    }
    const int code = WEXITSTATUS(status);
    if (code == 66) return "ThreadSanitizer reported (exit status 66)";
    return format("the process ended with exit status %d", code);
}

// Runs one group in a child; answers whether it passed (or did not apply).
bool runGroup(const Group& group, const std::string& path, const Options& options,
              int timeoutSeconds)
{
    const std::string label = path.substr(path.find_last_of('/') + 1);
    // Clears the previous child's results; a finished flag left at 1 would make a child that
    // crashes early look as if it had completed its group.
    std::memset(g_shared, 0, sizeof *g_shared);
    // Text still buffered at the fork would be copied into the child and printed a second time
    // when the child flushes.
    std::fflush(stdout);
    std::fflush(stderr);
    StderrCapture capture;
    const pid_t child = fork();
    if (child < 0) {
        std::printf("FAIL %-10s %s: cannot fork\n", group.name, label.c_str());
        return false;
    }
    if (child == 0) {
        capture.redirectHere();
        // The plugin is loaded only in the child, so a crash or hang, even while loading, costs
        // this one group and the parent goes on with the next.
        Plugin plugin;
        plugin.path = path;
        Report report;
        step("loading the file");
        bool applies = true;
        if (!plugin.load()) {
            report.fail("cannot load " + path + ": " + plugin.error);
        } else {
            applies = group.run(plugin, options, report);
        }
        const bool failed = report.failureCount() > 0;
        if (!applies)
            std::printf("SKIP %-10s %s: no such entry in this file\n", group.name, label.c_str());
        else
            std::printf("%s %-10s %s: %s\n", failed ? "FAIL" : "PASS", group.name, label.c_str(),
                        report.summary().c_str());
        std::fflush(stdout);
        // finished is set last: the parent relies on failed only once finished says that the group
        // came to its end.
        g_shared->failed = failed ? 1 : 0;
        g_shared->finished = 1;
        // exit, not _exit: the sanitizers' final checks (leaks, races) run now.
        std::exit(failed ? 1 : 0);
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    bool timedOut = false;
    // With WNOHANG, waitpid answers 0 while the child still runs, so this polls about every 20 ms
    // until the child ends or the deadline passes.
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            // Waits for the killed child to be gone, so that it is reaped and no longer writes to
            // the shared page read below.
            waitpid(child, &status, 0);
            timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::fflush(stdout);
    std::string reason = capture.relayAndReason();
    if (!reason.empty()) reason = ": " + reason;
    if (timedOut) {
        std::printf("FAIL %-10s %s: timed out after %d s in step: %s%s\n", group.name,
                    label.c_str(), timeoutSeconds, g_shared->step, reason.c_str());
        return false;
    }
    // The child ended before it could set finished, so it printed no result line of its own; the
    // step text tells how far it came.
    if (!g_shared->finished) {
        std::printf("FAIL %-10s %s: %s in step: %s%s\n", group.name, label.c_str(),
                    exitText(status).c_str(), g_shared->step, reason.c_str());
        return false;
    }
    // The exit status must agree with the flag. A child that stored failed as 0 but exits with 66,
    // because a sanitizer's final check changed the status, lands here, and this FAIL line follows
    // the PASS it had already printed.
    const bool exitedClean = WIFEXITED(status) && WEXITSTATUS(status) == (g_shared->failed ? 1 : 0);
    if (!exitedClean) {
        std::printf("FAIL %-10s %s: after the group finished, %s%s\n", group.name, label.c_str(),
                    exitText(status).c_str(), reason.c_str());
        return false;
    }
    return g_shared->failed == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    std::string groups;
    std::vector<std::string> files;
    int timeoutSeconds = 900;
    bool startX = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that lacks its value because it comes last matches none of these branches,
        // falls through to the one for a leading dash, and ends with the usage text and status 2.
        if (a == "--groups" && i + 1 < argc)
            groups = argv[++i];
        else if (a == "--quick")
            options.quick = true;
        else if (a == "--generic")
            options.generic = true;
        else if (a == "--race-seconds" && i + 1 < argc)
            options.raceSeconds = std::atof(argv[++i]);
        else if (a == "--timeout" && i + 1 < argc)
            timeoutSeconds = std::atoi(argv[++i]);
        else if (a == "--no-xvfb")
            startX = false;
        else if (a == "-h" || a == "--help") {
            usage();
            return 0;
        } else if (!a.empty() && a[0] == '-') {
            usage();
            return 2;
        } else
            files.push_back(a);
    }
    if (files.empty()) {
        usage();
        return 2;
    }
    // Rejects unknown names before anything runs. For "audio,editor" the first comma is at 5,
    // giving "audio" and start 6; then find has no match, min yields the length 12, and "editor"
    // ends the loop with start 13. An empty name between two commas is refused, a single trailing
    // comma is not.
    for (const std::string& g : {groups}) {
        std::size_t start = 0;
        while (start < g.size()) {
            const std::size_t end = std::min(g.find(',', start), g.size());
            const std::string name = g.substr(start, end - start);
            bool known = false;
            for (const Group& group : kGroups) known = known || name == group.name;
            if (!known) {
                std::fprintf(stderr, "nts-validate: unknown group %s\n", name.c_str());
                return 2;
            }
            start = end + 1;
        }
    }

    // MAP_SHARED keeps this one page common to parent and children across fork; with a private
    // mapping the parent would see none of a child's writes.
    void* page =
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) return 2;
    g_shared = static_cast<Shared*>(page);

    // An X server of our own for the editor and thread groups; kept on the
    // heap so that no child's exit stops it.
    bool wantX = false;
    for (const Group& g : kGroups) wantX = wantX || (g.needsX && selected(groups, g.name));
    if (wantX && startX) {
        g_server = new xvfb::Server();
        g_server->start("1024x768x24");
        if (g_server->running()) {
            options.haveX = true;
            options.displayName = g_server->displayName();
        } else {
            // Not fatal: the run goes on without setting haveX, and the groups learn of it through
            // options.
            std::printf("nts-validate: no X server of its own (%s); editor steps need one\n",
                        g_server->installed() ? g_server->error().c_str() : "Xvfb not installed");
        }
    } else if (!startX && std::getenv("DISPLAY") != nullptr) {
        // Reached only with --no-xvfb: the groups then use the display that the environment names.
        options.haveX = true;
        options.displayName = std::getenv("DISPLAY");
    }

    int failedGroups = 0, passedGroups = 0;
    for (const std::string& file : files) {
        std::printf("nts-validate: %s\n", file.c_str());
        for (const Group& g : kGroups) {
            if (!selected(groups, g.name)) continue;
            if (runGroup(g, file, options, timeoutSeconds))
                ++passedGroups;
            else
                ++failedGroups;
            std::fflush(stdout);
        }
    }
    if (g_server != nullptr) g_server->stop();
    // A skipped group without failures counts among the passed ones.
    std::printf("nts-validate: %d group runs clean, %d failing\n", passedGroups, failedGroups);
    return failedGroups == 0 ? 0 : 1;
}
