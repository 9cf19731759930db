// Shared by the fuzz targets: loads a built plug-in file (its path compiled
// in) the way the validator does, and stops the run with a message when an
// invariant breaks, so that libFuzzer keeps the input.
#pragma once

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "VstInterface.h"

namespace fuzz {

inline void* library()
{
    static void* handle = [] {
        void* h = dlopen(NTS_FUZZ_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        if (h == nullptr) {
            std::fprintf(stderr, "cannot load %s: %s\n", NTS_FUZZ_PLUGIN, dlerror());
            std::abort();
        }
        return h;
    }();
    return handle;
}

inline void require(bool ok, const char* what)
{
    if (ok) return;
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

inline VstIntPtr host(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    return opcode == 1 ? kVstVersion : 0;
}

}  // namespace fuzz
