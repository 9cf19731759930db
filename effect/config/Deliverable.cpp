// One deliverable's build values; its target sets both definitions.
#include "DeliverableConfig.h"

const bool kEffectWarmUp = NTS_EFFECT_WARM_UP;
const bool kEditorIdlesWhileDragging = NTS_EDITOR_IDLES_WHILE_DRAGGING;
