// The build values in which the deliverables differ, defined once for each
// by its configuration object (effect/config/Deliverable.cpp, compiled per
// deliverable by nts_effect_config in effect/CMakeLists.txt).
#pragma once

// The effect's constructor warms the model up.
extern const bool kEffectWarmUp;

// The editor idles itself (and, at most every 100 ms, the host) from inside
// a knob drag.
extern const bool kEditorIdlesWhileDragging;
