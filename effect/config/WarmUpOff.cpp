// Configuration of the 32-bit deliverable: no warm-up in the constructor.
#include "Effect.h"

const bool kEffectWarmUp = false;
