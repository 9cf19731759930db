/*
 * Simulates the current resource file with plain counters: the first use gives the bundle a fresh
 * reference, nested uses share it, and each caller hands back the previous file to restore.
 */
#include "ResourceFiles.h"

namespace {
ResFileRefNum g_current = kSystemResFile;
ResFileRefNum g_bundleFile = -1;
ResFileRefNum g_nextFile = 1;
int g_bundleUses = 0;
}  // namespace

ResFileRefNum CurResFile() { return g_current; }

void UseResFile(ResFileRefNum file) { g_current = file; }

ResFileRefNum CProcessGroupUseResourceFile()
{
    const ResFileRefNum previous = g_current;
    if (g_bundleUses == 0) {
        g_bundleFile = g_nextFile;
        // After 32767 the numbering returns to 1, avoiding 16-bit overflow, the system file's 0
        // and the -1 for closed.
        g_nextFile = static_cast<ResFileRefNum>(g_nextFile < 0x7FFF ? g_nextFile + 1 : 1);
    }
    ++g_bundleUses;
    g_current = g_bundleFile;
    return previous;
}

void CProcessGroupRestoreResourceFile(ResFileRefNum previous)
{
    // An unbalanced restore only switches the file back.
    if (g_bundleUses > 0 && --g_bundleUses == 0) g_bundleFile = -1;
    g_current = previous;
}

namespace rtas {
ResFileRefNum BundleResourceFile() { return g_bundleFile; }
int BundleResourceUses() { return g_bundleUses; }
}  // namespace rtas
