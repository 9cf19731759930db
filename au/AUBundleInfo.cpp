// The bundle's information, which the system reads from the bundle's file
// without loading its code (kept whatever the linker drops): the one Audio
// Unit it registers, with the codes hosts know it by (they are in every
// state a host saves) and its entry.
#include "CoreFoundation.h"

namespace {
__attribute__((section(CF_BUNDLE_INFO_SECTION), used, retain)) const char kBundleInfo[] = R"({
    CFBundleName = "Northern Tube Select";
    AudioComponents = (
        {
            type = aufx;
            subtype = NTS1;
            manufacturer = LnFd;
            name = "Lanternfold: Northern Tube Select";
            version = 1;
            factoryFunction = AUPlugEntry;
        }
    );
})";
}  // namespace
