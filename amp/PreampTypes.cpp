// The stage and network settings of the ten amp types.
#include <climits>
#include <cmath>
#include <limits>

#include "ParameterLaws.h"
#include "Preamp.h"

namespace {

// One row sets up one gain stage for one amp type. A stage with no row for the chosen type keeps
// what an earlier type gave it: type 1 writes stages 0 and 1 and leaves 2 to 6 as they were.
struct StageRow {
    int type;
    int stage;
    // When false, as in the type 10 rows, the stage keeps its present offset and the row's offset
    // is not read.
    bool setsOffset;
    double offset;
    double gain;  // negative: inverting stage
    // When false, the two values after it are fillers and are not applied. Such rows name stages
    // that Road runs through StaticOutput for that type, or does not run at all. With true, a 0 is
    // a real setting, as in the last two type 10 rows.
    bool setsLoop;
    double lowGainDb;
    double frequencyHz;
};

// clang-format off
constexpr StageRow kStageRows[] = {
    {1, 0, true, -0.31625, -53.7, true, -5.2, 7.72},
    {1, 1, true, -0.3437, -53.5, true, -2.35, 8.82},
    {2, 0, true, 0.04398, -65.2, true, -1.56, 4.24},
    {2, 1, true, -0.31625, -29.54, false, 0, 0},
    {2, 2, true, -0.31625, -53.67, true, -5.09, 4.82},
    {3, 0, true, -0.12154, -60.17, true, -4.138, 4.82},
    {3, 1, true, -0.12154, -59.74, true, -4.075, 226},
    {3, 2, true, -0.1957, -54.03, true, -3.795, 7.23},
    {4, 0, true, -0.3437, -53.54, true, -2.333, 0.776},
    {4, 1, true, -0.65868, -15.61, false, 0, 0},
    {4, 2, true, -0.19941, -60.06, true, -1.802, 0.588},
    {4, 3, true, -0.19571, -34.914, false, 0, 0},
    {5, 0, true, 0, 53.1, true, -7.8, 120},
    {5, 1, true, 0, 8.2, false, 0, 0},
    {5, 2, true, 0, 37.1, false, 0, 0},
    {5, 3, true, 0, 53.1, false, 0, 0},
    {6, 0, true, -0.496, -52.78, true, -7.75, 86.7},
    {6, 1, true, -0.496, -52.78, true, -7.75, 86.7},
    {6, 2, true, -0.80502, -8.215, false, 0, 0},
    {6, 3, true, -0.141, -37.36, false, 0, 0},
    {7, 0, true, -0.2339, -31.34, false, 0, 0},
    {7, 1, true, -0.2339, -59.96, true, -5.632, 4.24},
    {8, 0, true, 0.011432, -42.3, false, 0, 0},
    {8, 1, true, -0.37247, -27.058, false, 0, 0},
    {8, 2, true, -0.94215, -2.381, false, 0, 0},
    {8, 3, true, 0.011432, -42.3, false, 0, 0},
    {8, 4, true, 0.011432, -65.125, true, -3.75, 88.4},
    {8, 5, true, -0.37247, -53.32, true, -5.888, 88.4},
    {8, 6, true, 0.011432, -65.125, true, -3.75, 88.4},
    {9, 0, true, 0, 11666.7, false, 0, 0},
    {9, 1, true, -0.0617, -39.255, false, 0, 0},
    {10, 0, false, 0, 53.1, true, -7.8, 120},
    {10, 1, false, 0, 53.1, true, 0, 80},
    {10, 2, false, 0, 37.1, true, 0, 80},
};
// clang-format on

}  // namespace

// Filters each table by type and applies the matching rows. The knob gain is not passed in again,
// so networks that follow SetGain must keep the gain they hold.
void Preamp::SetType(int t)
{
    type = t;
    if (t < 1 || t > 10) return;

    for (const StageRow& row : kStageRows) {
        if (row.type != t) continue;
        GainStage& stage = stages[row.stage];
        if (row.setsOffset) stage.SetOffset(row.offset);
        stage.SetGain(row.gain);
        if (row.setsLoop) {
            stage.SetLowGain(row.lowGainDb);
            stage.SetFrequency(row.frequencyHz);
        }
    }

    // Networks and filters: component values in each network's own
    // SetComponents order, ohms and farads.
    struct GainControlRow {
        int type;
        // A pointer to member names the network without needing an object, so the tables can be
        // constants shared by all instances. Being local to a member function gives these structs
        // and tables access to the private networks.
        GainControl Preamp::*member;
        double r1, rpot, c, rload;
    };
    struct PotCapRow {
        int type;
        GainControlPotCap Preamp::*member;
        double r1, rpot, c, cp, rload;
        double gain;  // NaN: the type leaves the gain alone
    };
    struct MarshallRow {
        int type;
        GainControlMarshall Preamp::*member;
        double r1, rpot, c, cp, c2, r2, rload;
        double gain;  // NaN: the type leaves the gain alone
    };
    struct HighPassRow {
        int type;
        HighPass Preamp::*member;
        double fcHz;
    };
    // NaN serves as the marker because 0 and other ordinary numbers are usable gains. It never
    // compares equal, even to itself, hence the isnan tests below.
    constexpr double keep = std::numeric_limits<double>::quiet_NaN();
    // clang-format off
    static constexpr GainControlRow gainControlRows[] = {
        {1, &Preamp::gainControl1, 100000, 1000000, 2e-8, 517000},
        {2, &Preamp::gainControl1, 100000, 500000, 4.7e-8, 517000},
        {4, &Preamp::gainControl1, 100000, 1000000, 2.2e-8, 517000},
        {6, &Preamp::gainControl1, 100000, 1000000, 2.35e-9, 517000},
        {7, &Preamp::gainControl2, 250000, 1000000, 2.2e-8, 1000000},
    };
    // potCap1 follows the gain knob, so its rows keep the gain; potCap2 is out of the knob's reach
    // and gets a fixed 0.5.
    static constexpr PotCapRow potCapRows[] = {
        {1, &Preamp::potCap1, 100000, 1000000, 2e-8, 1e-10, 517000, keep},
        {2, &Preamp::potCap1, 100000, 500000, 5e-10, 1e-10, 517000, keep},
        {3, &Preamp::potCap2, 150000, 940000, 2.2e-8, 4.7e-10, 1000000, 0.5},
        {4, &Preamp::potCap1, 150000, 1000000, 2.2e-8, 1e-10, 517000, keep},
        {6, &Preamp::potCap2, 100000, 940000, 2.2e-8, 4.7e-10, 517000, 0.5},
    };
    // The first network follows the gain knob, while the second is held at 1.0. Type 10 runs
    // through both without rows here, so it uses the values set last, by the constructor or by
    // type 5.
    static constexpr MarshallRow marshallRows[] = {
        {5, &Preamp::marshall1, 100000, 1000000, 2.2e-8, 1e-9, 4.7e-10, 470000, 517000, keep},
        {5, &Preamp::marshall2, 1500, 470000, 2.2e-8, 1e-9, 4.7e-10, 470000, 517000, 1.0},
    };
    static constexpr HighPassRow highPassRows[] = {
        {5, &Preamp::highPass3, 500},
        {6, &Preamp::highPass1, 55},
        {8, &Preamp::highPass1, 55},
        {8, &Preamp::highPass2, 55},
    };
    // clang-format on

    for (const GainControlRow& row : gainControlRows) {
        if (row.type == t) (this->*row.member).SetComponents(row.r1, row.rpot, row.c, row.rload);
    }
    for (const PotCapRow& row : potCapRows) {
        if (row.type != t) continue;
        GainControlPotCap& network = this->*row.member;
        network.SetComponents(row.r1, row.rpot, row.c, row.cp, row.rload);
        if (!std::isnan(row.gain)) network.SetGain(row.gain);
    }
    // The scan runs to the end because a type can own several rows, as type 5 does here.
    for (const MarshallRow& row : marshallRows) {
        if (row.type != t) continue;
        GainControlMarshall& network = this->*row.member;
        network.SetComponents(row.r1, row.rpot, row.c, row.cp, row.c2, row.r2, row.rload);
        if (!std::isnan(row.gain)) network.SetGain(row.gain);
    }
    for (const HighPassRow& row : highPassRows) {
        if (row.type == t) (this->*row.member).SetFc(row.fcHz);
    }
    if (t == 3) {
        groundedPotCap.SetComponents(150000.0, 1000000.0, 4.7e-10, 4.7e-10, 517000.0);
    }
    // Both networks are set whatever the boost, since Road chooses between them for each sample
    // and SetBoost configures nothing.
    if (t == 8) {
        boogie.SetComponents(220000.0, 1000000.0, 2e-8, 2200000.0, 1e-9, 8.2e-11, 2200000.0,
                             517000.0);
        soldano.SetComponents(220000.0, 500000.0, 2e-8, 470000.0, 2e-9, 517000.0);
        lowPass.SetFc(2800.0);
    }
}

// Spreads [0, 1] over types 1 to 6: 0 gives 1, 0.5 gives 4 and 1 gives 6. Higher types need a
// value above 1, such as 1.2 for type 7, or the int overload.
void Preamp::SetType(double v)
{
    // Only values whose type fits an int reach the conversion; a NaN or an
    // infinity changes nothing.
    const double step = std::floor(5.0 * v + 0.5) + 1.0;
    // Has to come before position, which uses the same formula but turns a NaN into step 1 and
    // saturates large values, so either would change the type. The negated test also catches NaN,
    // which fails both comparisons.
    if (!(step >= static_cast<double>(INT_MIN) && step <= static_cast<double>(INT_MAX))) return;
    SetType(position(v, 6));
}
