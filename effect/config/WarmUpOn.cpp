// Configuration of the 64-bit deliverables: the constructor warms the model up.
#include "Effect.h"

const bool kEffectWarmUp = true;
