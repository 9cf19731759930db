// Controls of a process. Every control keeps a 32-bit control value from 0
// to kMaxControlValue; continuous controls map it to and from their own
// range, quantised to their steps. Out-of-range or non-finite input is
// clamped (NaN to the minimum), never converted unchecked.
#pragma once

#include "RtasTypes.h"

#include <string>

constexpr ControlValue kMaxControlValue = 0x7FFFFFFF;

class CPluginControl {
public:
    CPluginControl(OSType controlId, const char* controlName, bool isAutomatable);
    virtual ~CPluginControl() = default;

    OSType GetID() const { return id; }
    const std::string& GetName() const { return name; }
    bool IsAutomatable() const { return automatable; }

    virtual ControlValue GetDefaultValue() const = 0;
    // Into 0 .. kMaxControlValue, on the control's steps.
    virtual ControlValue Constrain(ControlValue value) const = 0;
    virtual int GetNumSteps() const = 0;

    ControlValue GetValue() const { return value; }
    // Stores the constrained value; answers it.
    ControlValue SetValue(ControlValue newValue);

private:
    OSType id;
    std::string name;
    bool automatable;
    ControlValue value = 0;
};

class CPluginControl_Continuous : public CPluginControl {
public:
    CPluginControl_Continuous(OSType controlId, const char* controlName, double minimum,
                              double maximum, int numSteps, double defaultValue,
                              bool isAutomatable);

    double ConvertControlToContinuous(ControlValue control) const;
    ControlValue ConvertContinuousToControl(double continuous) const;

    double GetMin() const { return min; }
    double GetMax() const { return max; }
    double GetContinuousDefault() const { return defaultContinuous; }
    ControlValue GetDefaultValue() const override
    {
        return ConvertContinuousToControl(defaultContinuous);
    }
    ControlValue Constrain(ControlValue control) const override;
    int GetNumSteps() const override { return steps; }

private:
    double min;
    double max;
    int steps;
    double defaultContinuous;
};

// Unit prefixes a host may put before the value.
enum class UnitPrefix { None, Kilo, Mega, Giga, Tera, Peta, Exa };

// A linear control from minimum to maximum in steps of step; the number of
// steps is (maximum - minimum) / step + 1.
class CPluginControl_Linear : public CPluginControl_Continuous {
public:
    static constexpr int kMaxSteps = 1 << 24;

    CPluginControl_Linear(OSType controlId, const char* controlName, double minimum, double maximum,
                          double step, double defaultValue, bool isAutomatable,
                          UnitPrefix lowestPrefix = UnitPrefix::None,
                          UnitPrefix highestPrefix = UnitPrefix::None, const char* unit = "");

    static int StepsFor(double minimum, double maximum, double step);

    UnitPrefix GetLowestPrefix() const { return lowestPrefix; }
    UnitPrefix GetHighestPrefix() const { return highestPrefix; }
    const std::string& GetUnit() const { return unit; }

private:
    UnitPrefix lowestPrefix;
    UnitPrefix highestPrefix;
    std::string unit;
};

// Two states: off is 0, on is kMaxControlValue (any positive value is on).
class CPluginControl_OnOff : public CPluginControl {
public:
    CPluginControl_OnOff(OSType controlId, const char* controlName, bool defaultOn,
                         bool isAutomatable, const char* onText = "on",
                         const char* offText = "off");

    static bool IsOn(ControlValue value) { return value > 0; }

    ControlValue GetDefaultValue() const override { return defaultOn ? kMaxControlValue : 0; }
    ControlValue Constrain(ControlValue control) const override
    {
        return IsOn(control) ? kMaxControlValue : 0;
    }
    int GetNumSteps() const override { return 2; }
    const std::string& GetOnText() const { return onText; }
    const std::string& GetOffText() const { return offText; }

private:
    bool defaultOn;
    std::string onText;
    std::string offText;
};
