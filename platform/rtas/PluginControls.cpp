#include "PluginControls.h"

#include <algorithm>
#include <cmath>

CPluginControl::CPluginControl(OSType controlId, const char* controlName, bool isAutomatable)
    : id(controlId), name(controlName != nullptr ? controlName : ""), automatable(isAutomatable)
{
}

ControlValue CPluginControl::SetValue(ControlValue newValue)
{
    value = Constrain(newValue);
    return value;
}

CPluginControl_Continuous::CPluginControl_Continuous(OSType controlId, const char* controlName,
                                                     double minimum, double maximum, int numSteps,
                                                     double defaultValue, bool isAutomatable)
    : CPluginControl(controlId, controlName, isAutomatable), min(minimum), max(maximum),
      steps(std::max(2, numSteps)), defaultContinuous(defaultValue)
{
    if (!std::isfinite(minimum) || !std::isfinite(maximum) || !(maximum > minimum))
        throw CDAEError(kRtasErrBadParameter);
    SetValue(GetDefaultValue());
}

namespace {
// Step index of a control value, rounded to the nearest step.
int64_t stepOf(ControlValue control, int steps)
{
    const int64_t clamped = std::max<int64_t>(0, control);
    const int64_t last = steps - 1;
    // Half the divisor rounds to nearest: with 3 steps, 1000000000 gives (2000000000 + 1073741823)
    // / 2147483647 = 1. The product needs 64 bits.
    return (clamped * last + kMaxControlValue / 2) / kMaxControlValue;
}

// Needs at least 2 steps to avoid dividing by zero. With 3 steps, step 1 becomes 1073741824, which
// stepOf turns back into 1, so constraining twice changes nothing.
ControlValue valueOfStep(int64_t step, int steps)
{
    const int64_t last = steps - 1;
    return static_cast<ControlValue>((step * kMaxControlValue + last / 2) / last);
}
}  // namespace

double CPluginControl_Continuous::ConvertControlToContinuous(ControlValue control) const
{
    const int64_t step = stepOf(control, steps);
    return min + static_cast<double>(step) * (max - min) / static_cast<double>(steps - 1);
}

ControlValue CPluginControl_Continuous::ConvertContinuousToControl(double continuous) const
{
    double position = (continuous - min) / (max - min);
    if (std::isnan(position) || position < 0.0) position = 0.0;
    if (position > 1.0) position = 1.0;
    const int64_t step = std::llround(position * static_cast<double>(steps - 1));
    return valueOfStep(step, steps);
}

ControlValue CPluginControl_Continuous::Constrain(ControlValue control) const
{
    return valueOfStep(stepOf(control, steps), steps);
}

int CPluginControl_Linear::StepsFor(double minimum, double maximum, double step)
{
    if (!std::isfinite(step) || !(step > 0.0)) return kMaxSteps;
    // The end points stay exact and the spacing gives way: 0 to 1 by 0.3 gives floor(3.83) + 1 = 4
    // steps, one third apart.
    const double count = std::floor((maximum - minimum) / step + 0.5) + 1.0;
    // Runs before the base constructor checks the range, so the count may be NaN; the negated test
    // catches that too.
    if (!(count >= 2.0)) return 2;
    return count > kMaxSteps ? kMaxSteps : static_cast<int>(count);
}

CPluginControl_Linear::CPluginControl_Linear(OSType controlId, const char* controlName,
                                             double minimum, double maximum, double step,
                                             double defaultValue, bool isAutomatable,
                                             UnitPrefix lowest, UnitPrefix highest,
                                             const char* unitText)
    : CPluginControl_Continuous(controlId, controlName, minimum, maximum,
                                StepsFor(minimum, maximum, step), defaultValue, isAutomatable),
      lowestPrefix(lowest), highestPrefix(highest), unit(unitText != nullptr ? unitText : "")
{
}

CPluginControl_OnOff::CPluginControl_OnOff(OSType controlId, const char* controlName,
                                           bool defaultIsOn, bool isAutomatable, const char* on,
                                           const char* off)
    : CPluginControl(controlId, controlName, isAutomatable), defaultOn(defaultIsOn),
      onText(on != nullptr ? on : "on"), offText(off != nullptr ? off : "off")
{
    SetValue(GetDefaultValue());
}
