// The bundle's resource map: opened on its first use, counted, closed after
// the last. Used on the user-interface thread only.
#pragma once

#include "RtasTypes.h"

// Makes the bundle's resources current; answers the file current before.
ResFileRefNum CProcessGroupUseResourceFile();
// Ends one use (closing the map after the last) and makes previous current.
void CProcessGroupRestoreResourceFile(ResFileRefNum previous);

namespace rtas {
// The reference of the bundle's map while it is open, else -1.
ResFileRefNum BundleResourceFile();
int BundleResourceUses();
}  // namespace rtas
