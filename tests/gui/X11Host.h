// A small VST host for the real-window tests: loads a built plug-in through
// its exported entry, drives it only through its record and dispatcher, and
// keeps windows of its own on the current display for the editor to open in.
// It installs no X error handler of its own, as some hosts do not.
#pragma once

#include <gtest/gtest.h>

#include "PanelImage.h"
#include "VstInterface.h"
#include "XvfbSuite.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace x11host {

using xvfb::OnXvfb;

inline VstIntPtr quietHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    return opcode == audioMasterVersion ? kVstVersion : 0;
}

class Plugin {
public:
    explicit Plugin(const char* path)
    {
        library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            error = dlerror();
            return;
        }
        auto entry =
            reinterpret_cast<AEffect* (*)(audioMasterCallback)>(dlsym(library, "VSTPluginMain"));
        if (entry != nullptr) record = entry(quietHost);
        if (record != nullptr) call(effOpen);
    }
    ~Plugin()
    {
        if (record != nullptr) call(effClose);
        if (library != nullptr) dlclose(library);
    }
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    VstIntPtr call(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr)
    {
        return record->dispatcher(record, opcode, index, value, ptr, 0.0f);
    }
    bool openEditor(Window parent)
    {
        return call(effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent)))
               == 1;
    }
    void values(float out[6])
    {
        for (VstInt32 i = 0; i < 6; ++i) out[i] = record->getParameter(record, i);
    }

    void* library = nullptr;
    AEffect* record = nullptr;
    std::string error;
};

// A mapped top-level window of the panel's size.
inline Window makeParent(Display* x)
{
    const Window parent = XCreateSimpleWindow(x, DefaultRootWindow(x), 20, 30, panel::kWidth,
                                              panel::kHeight, 0, 0, 0);
    XMapWindow(x, parent);
    XSync(x, False);
    return parent;
}

using xvfb::children;

// For a case run in a child process: a failed check ends the child with a
// message for the parent's report.
inline void check(bool ok, const char* what)
{
    if (ok) return;
    std::fprintf(stderr, "check failed: %s\n", what);
    std::fflush(stderr);
    std::_Exit(3);
}

// The process's X error handlers as they are now.
inline XErrorHandler currentErrorHandler()
{
    const XErrorHandler current = XSetErrorHandler(nullptr);
    XSetErrorHandler(current);
    return current;
}

inline XIOErrorHandler currentIOErrorHandler()
{
    const XIOErrorHandler current = XSetIOErrorHandler(nullptr);
    XSetIOErrorHandler(current);
    return current;
}

// Stops a server that the calling process may not have started (a child of
// the test that did) and waits until no client gets through any more.
inline void killServer(xvfb::Server& server)
{
    const std::string name = server.displayName();
    server.stop();
    for (int attempt = 0; attempt < 500; ++attempt) {
        Display* probe = XOpenDisplay(name.c_str());
        if (probe == nullptr) return;
        XCloseDisplay(probe);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Idles the editor until the parent shows the panel at `values` (or a second
// passes); the number of pixels still wrong.
inline int mismatchesAfterIdle(Display* x, Window parent, Plugin& plugin, const float values[6],
                               const char* resourceDir)
{
    const std::vector<std::uint32_t> expected = panel::expected(resourceDir, values);
    if (expected.empty()) return -1;
    int wrong = -1;
    for (int attempt = 0; attempt < 100 && wrong != 0; ++attempt) {
        XSync(x, False);
        plugin.call(effEditIdle);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        wrong =
            xvfb::mismatches(xvfb::screenshot(x, parent, panel::kWidth, panel::kHeight), expected);
    }
    return wrong;
}

// Opens the editor in parent and idles it until the panel shows the
// effect's values; false when it does not open or show them.
inline bool showPanel(Display* x, Window parent, Plugin& plugin, const char* resourceDir)
{
    if (!plugin.openEditor(parent)) return false;
    float values[6];
    plugin.values(values);
    return mismatchesAfterIdle(x, parent, plugin, values, resourceDir) == 0;
}

}  // namespace x11host
