/*
 * Checks what each type writes into the preamp's blocks and what it leaves alone. A table-driven
 * model starts from the construction values and gets the same types in the same order as the
 * preamp, so settings left over from an earlier type are part of the expectation. Stored fields
 * are compared first, then the samples of a copied block against one set up by hand at the
 * oversampled rate. Further tests cover states kept across type changes, types outside the tables
 * and the floating-point selector.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "Preamp.h"

namespace {

// Marks a cell the type does not set. It must be tested with std::isnan, because NaN is unequal
// even to itself.
const double kDash = std::numeric_limits<double>::quiet_NaN();

// What every block of the preamp should hold: construction values, then the
// rows of each type applied in turn. Written out here from the type tables,
// independently of the preamp's own tables.
struct StageSetting {
    double offset = 0.0;
    double gain = 50.0;  // signed: negative is an inverting stage
    double lowGainDb = -12.0;
    double frequencyHz = 1000.0;
};

struct NetworkSetting {
    std::vector<double> components;  // in the network's SetComponents order
    // The pot position as the network holds it. The 0.5 after construction has not been through
    // the gain law; a knob of 0.5 given to SetGain on the preamp would make it 0.177.
    double gain;
};

struct Expected {
    StageSetting stages[7];
    // The names are looked up with at() by Apply and ExpectConfiguration, so a misspelt key throws
    // instead of adding an entry.
    std::map<std::string, NetworkSetting> networks = {
        {"gainControl1", {{1500, 1000000, 2.2e-8, 517000}, 0.5}},
        {"potCap1", {{1500, 1000000, 2.2e-8, 1.2e-10, 517000}, 0.5}},
        {"groundedPotCap", {{1500, 1000000, 4.7e-10, 4.7e-10, 517000}, 0.5}},
        {"potCap2", {{1500, 940000, 2.2e-8, 4.7e-10, 1000000}, 0.5}},
        {"soldano", {{220000, 500000, 2e-8, 470000, 2e-9, 517000}, 0.5}},
        {"boogie", {{220000, 1000000, 2e-8, 2200000, 1e-9, 8.2e-11, 2200000, 517000}, 0.5}},
        {"marshall1", {{1500, 1000000, 2.2e-8, 1e-9, 4.7e-10, 470000, 517000}, 0.5}},
        {"marshall2", {{1500, 470000, 2.2e-8, 1e-9, 4.7e-10, 470000, 517000}, 1.0}},
        {"gainControl2", {{250000, 1000000, 2.2e-8, 1000000}, 0.5}},
    };
    std::map<std::string, double> filters = {
        {"highPass1", 55}, {"highPass2", 55}, {"lowPass", 1600}, {"highPass3", 500}};
};

struct StageRow {
    int type, stage;
    double offset, gain, lowGainDb, frequencyHz;
};
// Each pair of type and stage appears once, so row order does not matter. The gain has no dashes;
// the other three settings can have them. Type 10, for example, leaves the offsets alone, so stage
// 1 has -0.65868 after type 4 but 0 on a new preamp.
const StageRow kStageRows[] = {
    {1, 0, -0.31625, -53.7, -5.2, 7.72},
    {1, 1, -0.3437, -53.5, -2.35, 8.82},
    {2, 0, 0.04398, -65.2, -1.56, 4.24},
    {2, 1, -0.31625, -29.54, kDash, kDash},
    {2, 2, -0.31625, -53.67, -5.09, 4.82},
    {3, 0, -0.12154, -60.17, -4.138, 4.82},
    {3, 1, -0.12154, -59.74, -4.075, 226},
    {3, 2, -0.1957, -54.03, -3.795, 7.23},
    {4, 0, -0.3437, -53.54, -2.333, 0.776},
    {4, 1, -0.65868, -15.61, kDash, kDash},
    {4, 2, -0.19941, -60.06, -1.802, 0.588},
    {4, 3, -0.19571, -34.914, kDash, kDash},
    {5, 0, 0, 53.1, -7.8, 120},
    {5, 1, 0, 8.2, kDash, kDash},
    {5, 2, 0, 37.1, kDash, kDash},
    {5, 3, 0, 53.1, kDash, kDash},
    {6, 0, -0.496, -52.78, -7.75, 86.7},
    {6, 1, -0.496, -52.78, -7.75, 86.7},
    {6, 2, -0.80502, -8.215, kDash, kDash},
    {6, 3, -0.141, -37.36, kDash, kDash},
    {7, 0, -0.2339, -31.34, kDash, kDash},
    {7, 1, -0.2339, -59.96, -5.632, 4.24},
    {8, 0, 0.011432, -42.3, kDash, kDash},
    {8, 1, -0.37247, -27.058, kDash, kDash},
    {8, 2, -0.94215, -2.381, kDash, kDash},
    {8, 3, 0.011432, -42.3, kDash, kDash},
    {8, 4, 0.011432, -65.125, -3.75, 88.4},
    {8, 5, -0.37247, -53.32, -5.888, 88.4},
    {8, 6, 0.011432, -65.125, -3.75, 88.4},
    {9, 0, 0, 11666.7, kDash, kDash},
    {9, 1, -0.0617, -39.255, kDash, kDash},
    {10, 0, kDash, 53.1, -7.8, 120},
    {10, 1, kDash, 53.1, 0, 80},
    {10, 2, kDash, 37.1, 0, 80},
};

struct NetworkRow {
    int type;
    const char* member;
    std::vector<double> components;
    double gain;
};
// The components are replaced as a whole, the gain only where it is not a dash. Type 10 has no
// row, so it runs marshall1 with an R1 of 100000 when it follows type 5, and with 1500 on a new
// preamp.
const NetworkRow kNetworkRows[] = {
    {1, "gainControl1", {100000, 1000000, 2e-8, 517000}, kDash},
    {1, "potCap1", {100000, 1000000, 2e-8, 1e-10, 517000}, kDash},
    {2, "gainControl1", {100000, 500000, 4.7e-8, 517000}, kDash},
    {2, "potCap1", {100000, 500000, 5e-10, 1e-10, 517000}, kDash},
    {3, "groundedPotCap", {150000, 1000000, 4.7e-10, 4.7e-10, 517000}, kDash},
    {3, "potCap2", {150000, 940000, 2.2e-8, 4.7e-10, 1000000}, 0.5},
    {4, "gainControl1", {100000, 1000000, 2.2e-8, 517000}, kDash},
    {4, "potCap1", {150000, 1000000, 2.2e-8, 1e-10, 517000}, kDash},
    {5, "marshall1", {100000, 1000000, 2.2e-8, 1e-9, 4.7e-10, 470000, 517000}, kDash},
    {5, "marshall2", {1500, 470000, 2.2e-8, 1e-9, 4.7e-10, 470000, 517000}, 1.0},
    {6, "gainControl1", {100000, 1000000, 2.35e-9, 517000}, kDash},
    {6, "potCap2", {100000, 940000, 2.2e-8, 4.7e-10, 517000}, 0.5},
    {7, "gainControl2", {250000, 1000000, 2.2e-8, 1000000}, kDash},
    {8, "boogie", {220000, 1000000, 2e-8, 2200000, 1e-9, 8.2e-11, 2200000, 517000}, kDash},
    {8, "soldano", {220000, 500000, 2e-8, 470000, 2e-9, 517000}, kDash},
};

struct FilterRow {
    int type;
    const char* member;
    double fcHz;
};
// Type 8 moves the low-pass corner from 1600 to 2800 and no other row moves it back, so it is
// still 2800 after type 8 and then type 0.
const FilterRow kFilterRows[] = {
    {5, "highPass3", 500}, {6, "highPass1", 55}, {8, "highPass1", 55},
    {8, "lowPass", 2800},  {8, "highPass2", 55},
};

// Changes what type t names and keeps the rest, so the calls must follow the order of the SetType
// calls. A type without rows, such as 0 or INT_MIN, changes nothing.
void Apply(Expected& e, int t)
{
    for (const StageRow& r : kStageRows) {
        if (r.type != t) continue;
        StageSetting& s = e.stages[r.stage];
        if (!std::isnan(r.offset)) s.offset = r.offset;
        s.gain = r.gain;
        if (!std::isnan(r.lowGainDb)) s.lowGainDb = r.lowGainDb;
        if (!std::isnan(r.frequencyHz)) s.frequencyHz = r.frequencyHz;
    }
    for (const NetworkRow& r : kNetworkRows) {
        if (r.type != t) continue;
        NetworkSetting& n = e.networks.at(r.member);
        n.components = r.components;
        if (!std::isnan(r.gain)) n.gain = r.gain;
    }
    for (const FilterRow& r : kFilterRows) {
        if (r.type == t) e.filters.at(r.member) = r.fcHz;
    }
}

double Signal(int n) { return 0.02 * std::sin(0.011 * n) + 0.01 * std::sin(0.53 * n + 0.3); }

// Samples where a copy of the preamp's block and a reference block differ.
template <class Block>
int Mismatches(Block got, Block want)
{
    // Both blocks arrive as copies, so the preamp's own states do not move. Both sides must have
    // the same past, since states and a running fade count in the result.
    int bad = 0;
    for (int n = 0; n < 3500; ++n) {
        double a = Signal(n);
        double b = a;
        // The tone stacks process a buffer in place, the other blocks return their output. With if
        // constexpr just the matching call is compiled, so neither kind needs the other's method.
        if constexpr (std::is_same_v<
                          Block,
                          FenderToneStack> || std::is_same_v<Block, MatchlessBassMidsStack>) {
            got.process(&a, 1);
            want.process(&b, 1);
        } else {
            a = got.Output(a);
            b = want.Output(b);
        }
        if (a != b) ++bad;
    }
    return bad;
}

template <class Network>
Network Reference(const NetworkSetting& s, double fs)
{
    Network n;
    n.SetFs(fs);
    const std::vector<double>& c = s.components;
    if constexpr (std::is_same_v<Network, GainControl>) {
        n.SetComponents(c.at(0), c.at(1), c.at(2), c.at(3));
    } else if constexpr (std::is_same_v<Network, GainControlSoldano>) {
        n.SetComponents(c.at(0), c.at(1), c.at(2), c.at(3), c.at(4), c.at(5));
    } else if constexpr (std::is_same_v<Network, GainControlMarshall>) {
        n.SetComponents(c.at(0), c.at(1), c.at(2), c.at(3), c.at(4), c.at(5), c.at(6));
    } else if constexpr (std::is_same_v<Network, GainControlBoogie>) {
        n.SetComponents(c.at(0), c.at(1), c.at(2), c.at(3), c.at(4), c.at(5), c.at(6), c.at(7));
    } else {
        // The two five-part networks, GainControlPotCap and GainControlGroundedPotCap, end up
        // here, as would any other type not named above. A table row that is too short makes at()
        // throw.
        n.SetComponents(c.at(0), c.at(1), c.at(2), c.at(3), c.at(4));
    }
    n.SetGain(s.gain);
    return n;
}

// A network's stored parts in its SetComponents order.
std::vector<double> Components(const GainControlParts& p) { return {p.R1, p.Rpot, p.C, p.Rload}; }
// Serves potCap1, potCap2 and groundedPotCap. The order must match the table rows, since the
// vectors are compared element by element.
std::vector<double> Components(const PotCapParts& p) { return {p.R1, p.Rpot, p.C, p.Cp, p.Rload}; }
std::vector<double> Components(const MarshallGainParts& p)
{
    return {p.R1, p.Rpot, p.C, p.Cp, p.C2, p.R2, p.Rload};
}
std::vector<double> Components(const BoogieGainParts& p)
{
    return {p.R1, p.Rpot, p.C, p.Rshunt, p.Cp, p.Cs, p.Rs, p.Rload};
}
std::vector<double> Components(const SoldanoGainParts& p)
{
    return {p.R1, p.Rpot, p.C, p.Rs, p.Cs, p.Rload};
}

// Stored fields, then behaviour: a copy of the preamp's network and one set
// up by hand must give the same samples, fade included.
template <class Network>
void ExpectNetwork(const char* name, const Network& got, const NetworkSetting& want, double fs)
{
    SCOPED_TRACE(name);
    EXPECT_EQ(Components(got.Parts()), want.components);
    EXPECT_EQ(got.Parts().gain, want.gain);
    EXPECT_EQ(got.Fs(), fs);
    EXPECT_EQ(Mismatches(got, Reference<Network>(want, fs)), 0);
}

template <class Filter>
Filter ReferenceFilter(double fcHz, double fs)
{
    Filter f;
    f.SetFs(fs);
    f.SetFc(fcHz);
    return f;
}

void ExpectConfiguration(const Preamp& p, const Expected& e)
{
    const double fs = p.OversampledRate();
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(testing::Message() << "stage " << i);
        const GainStage& got = p.Stages()[i];
        const StageSetting& s = e.stages[i];
        // The table's signed gain is split in the stage: -53.7 must give Sign -1 and Gain 53.7.
        // Gain and bias are allowed a few units in the last place against the table here; further
        // down they must equal a hand-set stage exactly.
        EXPECT_EQ(got.Sign(), s.gain < 0 ? -1.0 : 1.0);
        EXPECT_DOUBLE_EQ(got.Gain(), std::fabs(s.gain));
        EXPECT_EQ(got.LowGain(), s.lowGainDb);
        EXPECT_EQ(got.Frequency(), s.frequencyHz);
        EXPECT_DOUBLE_EQ(got.Curve().Bias(), s.offset);
        EXPECT_EQ(got.Curve().Clipping(), 0.9);
        EXPECT_EQ(got.Curve().Symmetry(), 0.0);
        EXPECT_EQ(got.Curve().Gain(), 1.0);
        EXPECT_EQ(got.Fs(), fs);
        // Derived fields exactly as a stage set up by hand.
        GainStage want;
        want.SetFs(fs);
        want.SetClipping(0.9);
        want.SetSymmetry(0.0);
        want.SetOffset(s.offset);
        want.SetGain(s.gain);
        want.SetLowGain(s.lowGainDb);
        want.SetFrequency(s.frequencyHz);
        // Both stages got the same settings, so the derived values must agree to the last bit,
        // whatever rounding they contain.
        EXPECT_EQ(got.Gain(), want.Gain());
        EXPECT_EQ(got.Curve().Bias(), want.Curve().Bias());
        EXPECT_EQ(got.Feedback(), want.Feedback());
        EXPECT_EQ(got.Omega(), want.Omega());
        EXPECT_EQ(got.HalfStep(), want.HalfStep());
        EXPECT_EQ(got.Step(), want.Step());
        EXPECT_EQ(got.Curve().LowerKnee(), want.Curve().LowerKnee());
        EXPECT_EQ(got.Curve().UpperKnee(), want.Curve().UpperKnee());
        EXPECT_EQ(got.Curve().LinearOffset(), want.Curve().LinearOffset());
    }
    const auto& n = e.networks;
    ExpectNetwork("gainControl1", p.GainControl1(), n.at("gainControl1"), fs);
    ExpectNetwork("potCap1", p.PotCap1(), n.at("potCap1"), fs);
    ExpectNetwork("groundedPotCap", p.GroundedPotCap(), n.at("groundedPotCap"), fs);
    ExpectNetwork("potCap2", p.PotCap2(), n.at("potCap2"), fs);
    ExpectNetwork("soldano", p.Soldano(), n.at("soldano"), fs);
    ExpectNetwork("boogie", p.Boogie(), n.at("boogie"), fs);
    ExpectNetwork("marshall1", p.Marshall1(), n.at("marshall1"), fs);
    ExpectNetwork("marshall2", p.Marshall2(), n.at("marshall2"), fs);
    ExpectNetwork("gainControl2", p.GainControl2(), n.at("gainControl2"), fs);

    const auto& f = e.filters;
    const struct {
        const char* name;
        const HighPass& got;
    } highPasses[] = {
        {"highPass1", p.HighPass1()}, {"highPass2", p.HighPass2()}, {"highPass3", p.HighPass3()}};
    for (const auto& h : highPasses) {
        SCOPED_TRACE(h.name);
        EXPECT_EQ(h.got.Fc(), f.at(h.name));
        EXPECT_EQ(h.got.Fs(), fs);
        EXPECT_EQ(Mismatches(h.got, ReferenceFilter<HighPass>(f.at(h.name), fs)), 0);
    }
    EXPECT_EQ(p.LowPassFilter().Fc(), f.at("lowPass"));
    EXPECT_EQ(p.LowPassFilter().Fs(), fs);
    EXPECT_EQ(Mismatches(p.LowPassFilter(), ReferenceFilter<LowPass>(f.at("lowPass"), fs)), 0)
        << "lowPass";

    // No type touches the tone stacks: they keep their construction pots.
    FenderToneStack fender;
    fender.SetFs(fs);
    fender.SetBass(0.5);
    fender.SetMids(0.5);
    fender.SetTreble(0.5);
    // Bass and treble go through the power 2.5, which turns 0.5 into 0.177, while mids is stored
    // as given.
    EXPECT_EQ(p.FenderStack().Pots().bass, std::pow(0.5, 2.5));
    EXPECT_EQ(p.FenderStack().Pots().mids, 0.5);
    EXPECT_EQ(p.FenderStack().Pots().treble, std::pow(0.5, 2.5));
    EXPECT_EQ(Mismatches(p.FenderStack(), fender), 0) << "fenderStack";
    MatchlessBassMidsStack matchless;
    matchless.SetFs(fs);
    matchless.SetBass(0.5);
    matchless.SetMids(0.5);
    EXPECT_EQ(p.MatchlessStack().Pots().mids, 0.5);
    EXPECT_EQ(Mismatches(p.MatchlessStack(), matchless), 0) << "matchlessStack";
}

TEST(PreampTypes, EveryTypeSetsItsRowsAndNothingElse)
{
    // The longer sequences check what is left over. Rising from 1 to 10, potCap1 ends with the
    // parts of type 4, the last type to have a row for it; falling, it ends with those of type 1.
    // Type 5 twice must equal type 5 once.
    const std::vector<std::vector<int>> sequences = {
        {},  // construction alone
        {0},
        {1},
        {2},
        {3},
        {4},
        {5},
        {6},
        {7},
        {8},
        {9},
        {10},
        {11},
        {12},
        {-1},
        {INT_MIN},
        {INT_MAX},
        {4, 10},  // type 10 sets no offsets: stage 1 keeps -0.65868
        {10},     // marshall1 as construction left it (R1 1500)
        {5, 10},
        {5, 5},
        {8, 0},
        {3, 6},
        {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
        {10, 9, 8, 7, 6, 5, 4, 3, 2, 1},
    };
    for (const auto& seq : sequences) {
        for (double fs : {44100.0, 192000.0}) {
            testing::Message what;
            what << "fs " << fs << " types";
            for (int t : seq) what << " " << t;
            SCOPED_TRACE(what);
            Preamp p;
            p.SetFs(fs);
            Expected e;
            for (int t : seq) {
                p.SetType(t);
                Apply(e, t);
            }
            // A new preamp reports type 1 but does not hold type 1's stage values: stage 0 stands
            // at gain 50, not -53.7, until SetType(1) is called.
            EXPECT_EQ(p.Type(), seq.empty() ? 1 : seq.back());
            EXPECT_EQ(p.Boost(), 0);
            ExpectConfiguration(p, e);
        }
    }
}

TEST(PreampTypes, TypesSetTheirStageGainsSignsAndBiases)
{
    // Spells out a few values without the tables and Apply, so a mistake in those cannot cancel
    // out here.
    Preamp p;
    p.SetType(5);
    EXPECT_DOUBLE_EQ(p.Stages()[0].Gain(), 53.1);
    EXPECT_EQ(p.Stages()[0].Sign(), 1.0);
    EXPECT_EQ(p.Stages()[0].LowGain(), -7.8);
    EXPECT_EQ(p.Stages()[0].Frequency(), 120.0);
    EXPECT_DOUBLE_EQ(p.Stages()[1].Gain(), 8.2);
    EXPECT_DOUBLE_EQ(p.Stages()[2].Gain(), 37.1);
    EXPECT_DOUBLE_EQ(p.Stages()[3].Gain(), 53.1);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(p.Stages()[i].LowGain(), -12.0);
        EXPECT_EQ(p.Stages()[i].Frequency(), 1000.0);
    }

    Preamp q;
    q.SetType(1);
    EXPECT_EQ(q.Stages()[0].Sign(), -1.0);
    EXPECT_DOUBLE_EQ(q.Stages()[0].Gain(), 53.7);
    const GainStage& inverting = q.Stages()[0];
    // The input is scaled by the gain's magnitude, here 0.001 * 53.7 = 0.0537, goes through the
    // curve, and the sign is applied last. With a bias the curve need not be odd, so negating the
    // input instead could give another result.
    EXPECT_EQ(inverting.StaticOutput(0.001), -inverting.Curve().Output(0.001 * inverting.Gain()));

    Preamp r;
    r.SetType(4);
    r.SetType(10);
    EXPECT_DOUBLE_EQ(r.Stages()[1].Curve().Bias(), -0.65868);
}

TEST(PreampTypes, RepeatingATypeKeepsTheStates)
{
    Preamp p;
    p.SetType(5);
    p.SetBoost(1);
    for (int n = 0; n < 3000; ++n) p.Output(Signal(n));
    const double v = p.Stages()[0].State();
    // An ASSERT, because with a state of 0 the comparisons below could not tell a kept state from
    // a cleared one.
    ASSERT_NE(v, 0.0);
    p.SetType(5);
    EXPECT_EQ(p.Stages()[0].State(), v);
    p.SetType(8);
    EXPECT_EQ(p.Stages()[0].State(), v);
}

TEST(PreampTypes, OutOfRangeTypesPassThroughLikeTypeZero)
{
    for (int t : {11, 12, -1, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(t);
        Preamp p;
        Preamp zero;
        p.SetType(t);
        zero.SetType(0);
        // Both boost settings run on the same two objects, so the second pass starts with samples
        // of the first still in the filters.
        for (double boost : {1.0, 0.0}) {
            p.SetBoost(boost);
            zero.SetBoost(boost);
            int bad = 0;
            for (int n = 0; n < 500; ++n) {
                if (p.Output(Signal(n)) != zero.Output(Signal(n))) ++bad;
            }
            EXPECT_EQ(bad, 0);
        }
        EXPECT_EQ(p.Type(), t);
    }
}

TEST(PreampTypes, DoubleSelectorStepsThroughTypesOneToSix)
{
    // The expected types follow 5v + 1, rounded to nearest with halves going up: 0.0999 gives
    // 1.4995 and type 1, 0.1 gives 1.5 and type 2, -0.3 gives -0.5 and type 0. 429496729.2 gives
    // 2147483647, the largest int. Nothing is clamped to the range 0 to 1, so 2.0 selects type 11.
    struct Case {
        double v;
        int type;
    } cases[] = {
        {0.0, 1},
        {0.05, 1},
        {0.0999, 1},
        {0.1, 2},
        {0.3, 3},
        {0.5, 4},
        {0.7, 5},
        {0.9, 6},
        {1.0, 6},
        {2.0, 11},
        {-0.3, 0},
        {-0.05, 1},
        {429496729.2, INT_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.v);
        Preamp p;
        // The argument's C++ type picks the overload: SetType(2.0) gives type 11, SetType(2) gives
        // type 2. Making v an int would test the other one.
        p.SetType(c.v);
        EXPECT_EQ(p.Type(), c.type);
        Expected e;
        Apply(e, c.type);
        ExpectConfiguration(p, e);
    }
}

TEST(PreampTypes, DoubleSelectorIgnoresValuesWithoutAnIntType)
{
    // A NaN, an infinity or a type beyond the int range would be an undefined
    // conversion: such a value changes nothing.
    const double inf = std::numeric_limits<double>::infinity();
    // By the 5v + 1 rule 429496729.4 gives 2147483648 and -429496730.0 gives -2147483649, each one
    // step outside the range of a 32-bit int.
    for (double v : {kDash, inf, -inf, 429496729.4, 1e10, -1e10, -429496730.0, 1e300, -1e300}) {
        SCOPED_TRACE(v);
        Preamp p;
        p.SetType(7);
        p.SetType(v);
        EXPECT_EQ(p.Type(), 7);
        // The whole configuration is checked, not just the number, because an ignored value must
        // not have applied part of another type's rows.
        Expected e;
        Apply(e, 7);
        ExpectConfiguration(p, e);
    }
}

}  // namespace
