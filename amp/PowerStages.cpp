#include "PowerStages.h"

#include <cmath>

ClassAPowerStage::ClassAPowerStage()
    : drive(1.0), bias(0.5), exponent(1.5), dynamics(0.0), polarity(1.0), restLevel(0.0),
      normalisation(1.0), follower()
{
    follower.SetFs(44100.0);
    follower.SetRelease(0.015);
    Update();
}

void ClassAPowerStage::SetDrive(double d)
{
    if (d >= 0.0 || std::isnan(d)) {
        drive = d;
        polarity = 1.0;
    } else {
        drive = -d;
        polarity = -1.0;
    }
    Update();
}

void ClassAPowerStage::SetBias(double b)
{
    bias = b;
    Update();
}

void ClassAPowerStage::SetExponent(double e)
{
    exponent = e;
    Update();
}

void ClassAPowerStage::SetDynamics(double d)
{
    dynamics = d;
    Update();
}

void ClassAPowerStage::Update()
{
    // Operating points of inputs -1 and +1 once the envelope has settled at
    // drive.
    const double lo = (bias - drive) + drive * dynamics;
    const double hi = (bias + drive) + drive * dynamics;
    restLevel = Function(bias);
    const double down = restLevel - Function(lo);
    const double up = Function(hi) - restLevel;
    const double swing = up > down ? up : down;
    normalisation = swing == 0.0 ? 1.0 : 1.0 / swing;
}

ClassABPowerStage::ClassABPowerStage()
    : drive(1.0), bias(0.0), exponent(1.5), dynamics(0.0), crossover(0.0), normalisation(1.0),
      follower()
{
    follower.SetFs(44100.0);
    follower.SetRelease(0.015);
    Update();
}

void ClassABPowerStage::SetDrive(double d)
{
    drive = d;
    Update();
}

void ClassABPowerStage::SetBias(double b)
{
    bias = b;
    Update();
}

void ClassABPowerStage::SetExponent(double e)
{
    exponent = e;
    Update();
}

void ClassABPowerStage::SetDynamics(double d)
{
    dynamics = d;
    Update();
}

void ClassABPowerStage::Update()
{
    crossover = dynamics * drive + bias;
    // The peak of a full-scale input, with the envelope settled at |drive|
    // (the envelope is a magnitude). g is odd and, for exponents above 0,
    // never falls, so this is the largest output magnitude for inputs in
    // [-1, 1]. A stage that passes nothing at full scale keeps a gain of 1.
    const double level = std::fabs(drive);
    const double peak = Curve(level, dynamics * level + bias, exponent);
    normalisation = peak > 0.0 ? 1.0 / peak : 1.0;
}
