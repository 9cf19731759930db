// A VST 2.4 plug-in made of the test effect, its editor and the X11 back end:
// the real-window test runs on it beside the product's own plug-in.
#include "TestEffect.h"

AudioEffect* createEffectInstance(audioMasterCallback audioMaster)
{
    return new TestEffect(nullptr, audioMaster);
}
