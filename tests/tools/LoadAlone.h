// Loads a plug-in file the way a user has it: copied alone into an empty
// folder, far from the build tree, and opened there with dlopen.
#pragma once

#include "ToolRunner.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace tooltest {

inline std::set<std::string> loadedObjects()
{
    std::set<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            if (info->dlpi_name && *info->dlpi_name)
                static_cast<std::set<std::string>*>(data)->insert(info->dlpi_name);
            return 0;
        },
        &names);
    return names;
}

// The energy of a block whose two output channels must carry the same
// finite signal (one amp behind both outputs).
inline double sameSignalEnergy(const std::vector<float>& left, const std::vector<float>& right)
{
    EXPECT_EQ(left.size(), right.size());
    double energy = 0.0;
    for (std::size_t n = 0; n < left.size() && n < right.size(); ++n) {
        EXPECT_TRUE(std::isfinite(left[n])) << "frame " << n;
        EXPECT_EQ(left[n], right[n]) << "frame " << n;
        energy += static_cast<double>(left[n]) * left[n];
    }
    return energy;
}

inline std::string baseName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

class LoneCopy {
public:
    explicit LoneCopy(const std::string& original) : path(folder / baseName(original))
    {
        writeFile(path, readFile(original));
        chmod(path.c_str(), 0755);
    }
    ~LoneCopy()
    {
        if (library) dlclose(library);
    }
    LoneCopy(const LoneCopy&) = delete;
    LoneCopy& operator=(const LoneCopy&) = delete;

    // Opens the copy; every library it brings into the process must come
    // from outside the source and build trees.
    void* open()
    {
        const std::set<std::string> before = loadedObjects();
        library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(library, nullptr) << dlerror();
        for (const std::string& name : loadedObjects()) {
            if (before.count(name) || name == path) continue;
            EXPECT_NE(name.rfind(NTS_BUILD_DIR, 0), 0u) << name << " is in the build tree";
            EXPECT_NE(name.rfind(NTS_SOURCE_DIR, 0), 0u) << name << " is in the source tree";
        }
        return library;
    }

    ScratchFolder folder;
    const std::string path;
    void* library = nullptr;
};

}  // namespace tooltest
