// Every tool answers --help on standard output and does nothing else, and
// refuses a bad command line with a message that says what was wrong. Each
// runs in an empty folder, which must stay empty.
#include "ToolRunner.h"

namespace {

using tooltest::Result;
using tooltest::run;
using tooltest::ScratchFolder;

// Runs each command line in a table through a tool and checks its exit code, its message and that
// the working folder stays empty. cases() supplies the table, and gtest runs the TEST_P body once
// per row, with a new ScratchFolder each time. run() waits for the tool to end and keeps the
// captured output in a folder of its own, so the logs never count as files left behind. A separate
// test compares the bytes of two generated WAV files.
struct ToolCase {
    const char* name;
    std::vector<std::string> argv;
    int exitCode;
    const char* says;  // on standard output for exit code 0, else on standard error
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of ToolCase;
// without it a failure would print the raw bytes of the struct.
void PrintTo(const ToolCase& c, std::ostream* os) { *os << c.name; }

// Becomes argv[0] of an execv made after the chdir into the scratch folder: PATH is not searched,
// and a relative path would be looked up there.
const std::string kPython = NTS_PYTHON;

std::vector<ToolCase> cases()
{
    std::vector<ToolCase> c = {
        {"DemoInputHelp", {NTS_DEMO_INPUT_TOOL, "--help"}, 0, "usage: nts-demo-input"},
        {"DemoInputShortHelp", {NTS_DEMO_INPUT_TOOL, "-h"}, 0, "usage: nts-demo-input"},
        {"DemoInputNoFile", {NTS_DEMO_INPUT_TOOL}, 2, "no OUT file"},
        {"DemoInputUnknownOption", {NTS_DEMO_INPUT_TOOL, "--loud"}, 2, "unknown option '--loud'"},
        {"DemoInputTwoFiles", {NTS_DEMO_INPUT_TOOL, "a.wav", "b.wav"}, 2, "'b.wav' is a second"},
        {"DemoInputNotWav", {NTS_DEMO_INPUT_TOOL, "demo.flac"}, 2, "must end in .wav"},
        {"ProbeHelp", {NTS_PROBE_TOOL, "--help"}, 0, "usage: nts-probe"},
        {"ProbeArgument", {NTS_PROBE_TOOL, "extra"}, 2, "takes no arguments"},
        {"PreampFirHelp", {kPython, NTS_PREAMP_FIR_TOOL, "--help"}, 0, "--check FILE"},
        {"PreampFirUnknown",
         {kPython, NTS_PREAMP_FIR_TOOL, "--bogus"},
         2,
         "unrecognized arguments"},
        {"PanelHelp", {kPython, NTS_PANEL_TOOL, "--help"}, 0, "Draws the editor images"},
        {"PanelMissingFolder",
         {kPython, NTS_PANEL_TOOL, "no-such-folder"},
         2,
         "not an existing folder"},
        {"PanelCheckWithFolder", {kPython, NTS_PANEL_TOOL, "--check", "."}, 2, "takes no FOLDER"},
        {"RunDemoHelp", {NTS_RUN_DEMO_TOOL, "--help"}, 0, "usage: tools/run-demo"},
        {"RunDemoArgument", {NTS_RUN_DEMO_TOOL, "now"}, 2, "takes no arguments"},
    };
    return c;
}

class ToolArguments : public ::testing::TestWithParam<ToolCase> {};

TEST_P(ToolArguments, AnswerOrRefuseAndLeaveTheFolderEmpty)
{
    const ToolCase& c = GetParam();
    ScratchFolder folder;
    const Result r = run(c.argv, folder.path);
    // exited() also demands a normal exit, so a tool killed by a signal fails here, as does the
    // 127 of a failed execv.
    EXPECT_TRUE(r.exited(c.exitCode)) << "status " << r.status << "\n" << r.out << r.err;
    const std::string& said = c.exitCode == 0 ? r.out : r.err;
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    if (c.exitCode == 0) {
        EXPECT_EQ(r.err, "");
    }
    // The streamed part is evaluated only when the check fails, so begin() is never dereferenced
    // on an empty set.
    EXPECT_TRUE(folder.names().empty()) << *folder.names().begin();
}

INSTANTIATE_TEST_SUITE_P(Tools, ToolArguments, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<ToolCase>& p) {
                             // gtest takes only letters, digits and underscores in these names,
                             // and each must be unique in the table.
                             return std::string(p.param.name);
                         });

TEST(DemoInput, WritesTheSameFileAfterTheDoubleDash)
{
    ScratchFolder folder;
    // Without the "--" the leading dash would make this an unknown option and exit 2.
    const Result a = run({NTS_DEMO_INPUT_TOOL, "--", "-demo.wav"}, folder.path);
    ASSERT_TRUE(a.exited(0)) << a.err;
    const Result b = run({NTS_DEMO_INPUT_TOOL, folder / "again.wav"});
    ASSERT_TRUE(b.exited(0)) << b.err;
    // readFile gives an empty string for a missing file, so without this check two missing files
    // would compare equal.
    EXPECT_FALSE(tooltest::readFile(folder / "-demo.wav").empty());
    EXPECT_TRUE(tooltest::readFile(folder / "-demo.wav")
                == tooltest::readFile(folder / "again.wav"));
}

}  // namespace
