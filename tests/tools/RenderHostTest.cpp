// The command-line host as a user runs it: on files in a folder of the
// test's own, through the built plug-in, and what it leaves there.
#include "ToolRunner.h"

#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace {

using tooltest::Process;
using tooltest::readFile;
using tooltest::Result;
using tooltest::run;
using tooltest::ScratchFolder;

// Runs the NTS_RENDER program as a process of its own and judges it by its exit status, its two
// text streams and the files in a scratch folder. The fixture writes a short mono input before
// each test, and its render() puts the program's path in front of the arguments. Tests that forbid
// leftovers list the folder before the run and compare the listing afterwards. Outputs are decoded
// with libsndfile or compared byte by byte.
struct Audio {
    SF_INFO info{};
    std::vector<float> samples;  // interleaved
};

// A guitar-like test tone at a DI level (peak -6 dBFS); channel c of a
// stereo file is the same tone scaled by gains[c].
void writeTone(const std::string& path, int channels, double seconds,
               std::vector<float> gains = {1.0f, 1.0f}, int rate = 44100)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // A failure here returns from writeTone alone. Called from SetUp it keeps the test body from
    // running; called from a test body it lets the body go on.
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    // The fraction of a frame is cut off: 0.5 s at 44100 Hz gives 22050 frames.
    const sf_count_t frames = static_cast<sf_count_t>(seconds * rate);
    std::vector<float> data(static_cast<size_t>(frames) * channels);
    for (sf_count_t n = 0; n < frames; ++n) {
        const double t = static_cast<double>(n) / rate;
        // The decay restarts every half second and falls to exp(-1), about 37 %, by its end. The
        // two sine weights add up to 1, so the factor 0.5 bounds the tone.
        const double tone =
            0.5 * std::exp(-2.0 * std::fmod(t, 0.5))
            * (0.7 * std::sin(2 * M_PI * 110 * t) + 0.3 * std::sin(2 * M_PI * 330 * t));
        // gains needs at least as many entries as there are channels; the default covers mono and
        // stereo.
        for (int c = 0; c < channels; ++c)
            data[n * channels + c] = static_cast<float>(tone * gains[c]);
    }
    EXPECT_EQ(sf_writef_float(file, data.data(), frames), frames);
    sf_close(file);
}

Audio readAudio(const std::string& path)
{
    Audio a;
    // libsndfile wants the format field zero when opening for reading, which the initializer in
    // Audio provides.
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &a.info);
    EXPECT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
    // The caller gets zero frames and no samples; the failure is recorded, but the test goes on.
    if (!file) return a;
    a.samples.resize(static_cast<size_t>(a.info.frames) * a.info.channels);
    EXPECT_EQ(sf_readf_float(file, a.samples.data(), a.info.frames), a.info.frames);
    sf_close(file);
    return a;
}

class RenderHost : public ::testing::Test {
protected:
    void SetUp() override { writeTone(in, 1, 0.5); }

    Result render(std::vector<std::string> args)
    {
        args.insert(args.begin(), NTS_RENDER);
        return run(args);
    }

    // Must stay above in: members are initialized in order of declaration, and in takes its path
    // from folder.
    ScratchFolder folder;
    const std::string in = folder / "in.wav";
};

TEST_F(RenderHost, RefusesAnOutputThatIsTheInputAndLeavesItAlone)
{
    ASSERT_EQ(mkdir((folder / "sub").c_str(), 0755), 0);
    ASSERT_EQ(link(in.c_str(), (folder / "hard.wav").c_str()), 0);
    ASSERT_EQ(symlink(in.c_str(), (folder / "soft.wav").c_str()), 0);
    // "here" points back at the folder itself, so here/in.wav is in.wav by another route.
    ASSERT_EQ(symlink(folder.path.c_str(), (folder / "here").c_str()), 0);
    const std::string before = readFile(in);
    // Listed after the links are made, so they count as expected names.
    const std::set<std::string> names = folder.names();
    const std::string outs[] = {
        in,                               // the same name
        folder / "sub/../in.wav",         // another path
        folder / "hard.wav",              // a hard link
        folder / "soft.wav",              // a symbolic link
        folder / "here/in.wav",           // through a linked folder
        folder / "here/sub/../hard.wav",  // both
    };
    for (const std::string& out : outs) {
        SCOPED_TRACE(out);
        const Result r = render({in, out});
        // Status 1 is also what the failed write gives further down; refused extensions and
        // misread knobs give 2.
        EXPECT_TRUE(r.exited(1));
        EXPECT_NE(r.err.find("is the input file"), std::string::npos) << r.err;
        EXPECT_EQ(readFile(in), before);
        EXPECT_EQ(folder.names(), names);  // no file made, not even a temporary one
    }
    // The same through the link, the other way round.
    const Result r = render({folder / "soft.wav", in});
    EXPECT_TRUE(r.exited(1)) << r.err;
    EXPECT_EQ(readFile(in), before);
}

// RenderHost already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class InterruptedRender : public RenderHost, public ::testing::WithParamInterface<int> {};

TEST_P(InterruptedRender, LeavesTheOldOutputAndNoPartialFile)
{
    const std::string longInput = folder / "long.wav";
    // 120 s make 5,292,000 frames, long enough for the signal to arrive while the render is still
    // busy.
    writeTone(longInput, 1, 120.0);
    const std::string out = folder / "out.wav";
    tooltest::writeFile(out, "the previous render");
    const std::set<std::string> names = folder.names();

    Process p({NTS_RENDER, longInput, out});
    // Wait until the render writes its temporary file, then interrupt it.
    bool writing = false;
    // out.wav already exists, so a fourth name beside in.wav, long.wav and out.wav means that the
    // temporary file is there. The waits alone add up to 10 s before the test gives up.
    for (int i = 0; i < 20000 && !writing; ++i) {
        writing = folder.names().size() > names.size();
        if (!writing) std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    ASSERT_TRUE(writing) << "the render never started writing";
    p.signal(GetParam());
    const Result r = p.wait();
    // The process has to die of the signal itself: cleaning up and then exiting with a status
    // would fail here.
    ASSERT_TRUE(WIFSIGNALED(r.status)) << "the render ended before the signal: " << r.out;
    EXPECT_EQ(WTERMSIG(r.status), GetParam());
    EXPECT_EQ(readFile(out), "the previous render");
    EXPECT_EQ(folder.names(), names);
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedRender, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& p) {
                             return std::string(p.param == SIGINT ? "SIGINT" : "SIGTERM");
                         });

TEST_F(RenderHost, AFailedRenderLeavesTheOldOutputAndNoPartialFile)
{
    const std::string out = folder / "out.wav";
    tooltest::writeFile(out, "the previous render");
    const std::set<std::string> names = folder.names();
    // No file of the tool's may grow past 64 KiB: the output's writes fail.
    const Result r = run({NTS_RENDER, in, out}, "", [] {
        // Passing the limit would otherwise kill the process with SIGXFSZ. An ignored signal stays
        // ignored across exec, so the write returns an error that the tool can report.
        signal(SIGXFSZ, SIG_IGN);
        // A good output is 22050 frames of two 4-byte floats, 176,400 bytes, well past the 65,536
        // allowed.
        const rlimit limit{65536, 65536};
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    EXPECT_TRUE(r.exited(1)) << r.err;
    EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(out), "the previous render");
    EXPECT_EQ(folder.names(), names);

    // A good render then replaces it, keeping the file's permissions.
    ASSERT_EQ(chmod(out.c_str(), 0640), 0);
    const Result good = render({in, out});
    EXPECT_TRUE(good.exited(0)) << good.err;
    EXPECT_EQ(readAudio(out).info.frames, readAudio(in).info.frames);
    struct stat st {};
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    // The mask keeps the nine permission bits and drops the file type.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(folder.names(), names);
}

TEST_F(RenderHost, RendersThroughALinkedOutputIntoTheFileItNames)
{
    const std::string target = folder / "target.wav";
    tooltest::writeFile(target, "old");
    ASSERT_EQ(symlink(target.c_str(), (folder / "link.wav").c_str()), 0);
    const Result r = render({in, folder / "link.wav"});
    ASSERT_TRUE(r.exited(0)) << r.err;
    struct stat st {};
    // lstat looks at the link itself; stat would follow it and could not tell whether the link had
    // been replaced by a regular file.
    ASSERT_EQ(lstat((folder / "link.wav").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // Opening target as audio also proves that the text "old" is gone from it.
    EXPECT_EQ(readAudio(target).info.channels, 2);
}

TEST_F(RenderHost, FeedsAMonoFileToBothInputsAsAHostDoes)
{
    // The same tone on both channels of a stereo file reaches the plug-in as
    // the mono file does; on one channel only it drives the amp 6 dB less.
    writeTone(folder / "both.wav", 2, 0.5, {1.0f, 1.0f});
    writeTone(folder / "left.wav", 2, 0.5, {1.0f, 0.0f});
    for (const char* name : {"in", "both", "left"}) {
        const Result r = render(
            {folder / (std::string(name) + ".wav"), folder / (std::string(name) + "-out.wav")});
        ASSERT_TRUE(r.exited(0)) << r.err;
    }
    const Audio mono = readAudio(folder / "in-out.wav");
    const Audio stereo = readAudio(folder / "both-out.wav");
    const Audio left = readAudio(folder / "left-out.wav");
    ASSERT_EQ(mono.info.channels, 2);
    ASSERT_EQ(mono.samples.size(), stereo.samples.size());
    EXPECT_TRUE(mono.samples == stereo.samples);
    // Guards the comparison above: a render that ignored its input would make all three files
    // equal.
    EXPECT_FALSE(mono.samples == left.samples);
}

struct FormatCase {
    const char* extension;
    int format;
};

TEST_F(RenderHost, WritesTheFormatItsExtensionNames)
{
    // Each code joins a container with a sample type. "WAV" checks that case does not matter, and
    // FLAC, which stores integers, gets 24-bit PCM instead of float.
    const FormatCase cases[] = {
        {"wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},  {"WAV", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"w64", SF_FORMAT_W64 | SF_FORMAT_FLOAT},  {"aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT},
        {"aif", SF_FORMAT_AIFF | SF_FORMAT_FLOAT}, {"caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT},
        {"au", SF_FORMAT_AU | SF_FORMAT_FLOAT},    {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    };
    const Audio reference = readAudio(in);
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.extension);
        const std::string out = folder / (std::string("out.") + c.extension);
        const Result r = render({in, out});
        ASSERT_TRUE(r.exited(0)) << r.err;
        const Audio a = readAudio(out);
        EXPECT_EQ(a.info.format, c.format);
        EXPECT_EQ(a.info.channels, 2);
        EXPECT_EQ(a.info.samplerate, 44100);
        // The length must survive the lossy Vorbis encoding too, without added or lost frames.
        EXPECT_EQ(a.info.frames, reference.info.frames);
    }
}

TEST_F(RenderHost, RefusesAnExtensionItDoesNotWrite)
{
    const std::set<std::string> names = folder.names();
    // Only the last extension counts, so out.wav.txt is refused. In folder.d/out the dot belongs
    // to the folder; that folder does not exist either, yet the complaint must be about the
    // extension.
    for (const char* out : {"out.mp4", "out", "out.wav.txt", "out.", "folder.d/out"}) {
        SCOPED_TRACE(out);
        const Result r = render({in, folder / out});
        EXPECT_TRUE(r.exited(2));
        EXPECT_NE(r.err.find("extension"), std::string::npos) << r.err;
        EXPECT_EQ(folder.names(), names);
    }
}

TEST_F(RenderHost, GivesTheSameBytesOnEveryRun)
{
    const char* extensions[] = {"wav", "w64", "aiff", "caf", "au", "flac", "ogg"};
    // The loop variable hides the function run inside this loop; render is a member and still
    // reaches it.
    for (const char* run : {"a", "b"}) {
        for (const char* e : extensions) {
            const Result r = render({in, folder / (std::string(run) + "." + e)});
            ASSERT_TRUE(r.exited(0)) << r.err;
        }
        // Anything stamped with the time of writing would now differ.
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    }
    for (const char* e : extensions) {
        SCOPED_TRACE(e);
        const std::string a = readFile(folder / (std::string("a.") + e));
        // Two empty files would pass the comparison below.
        EXPECT_FALSE(a.empty());
        EXPECT_TRUE(a == readFile(folder / (std::string("b.") + e)));
    }
}

TEST_F(RenderHost, RunsThePluginAtTheGivenRateWithoutResampling)
{
    const Result same = render({in, folder / "same.wav", "--rate", "44100"});
    ASSERT_TRUE(same.exited(0)) << same.err;
    // An equal rate must pass without a word, whereas the differing one below must bring a notice.
    EXPECT_EQ(same.err, "");
    const Result other = render({"--rate", "48000", in, folder / "other.wav"});
    ASSERT_TRUE(other.exited(0)) << other.err;
    EXPECT_NE(other.err.find("not resampled"), std::string::npos) << other.err;
    const Audio a = readAudio(folder / "other.wav");
    EXPECT_EQ(a.info.samplerate, 48000);
    // The frames are kept and merely relabelled: 22050 of them last 0.5 s at 44100 Hz and about
    // 0.46 s at 48000 Hz.
    EXPECT_EQ(a.info.frames, readAudio(in).info.frames);
    EXPECT_FALSE(a.samples == readAudio(folder / "same.wav").samples);
}

TEST_F(RenderHost, TakesEveryArgumentAfterTheDoubleDashForAFileName)
{
    // The '=' makes this path look like a knob setting, even with the folder in front.
    const std::string odd = folder / "Gain=0.5.wav";
    writeTone(odd, 1, 0.2);
    const Result knob = render({odd, folder / "-out.wav"});
    EXPECT_TRUE(knob.exited(2));
    EXPECT_NE(knob.err.find("after --"), std::string::npos) << knob.err;

    // Knob settings still work before the dashes; what follows them is taken as IN and OUT.
    const Result files = render({"Drive=0.5", "--", odd, folder / "-out.wav"});
    ASSERT_TRUE(files.exited(0)) << files.err;
    EXPECT_EQ(readAudio(folder / "-out.wav").info.channels, 2);
    // Runs inside the folder so that the arguments can be bare names; with a folder in front,
    // --help.wav would no longer start with dashes.
    const Result dash = run({NTS_RENDER, "--", "Gain=0.5.wav", "--help.wav"}, folder.path);
    EXPECT_TRUE(dash.exited(0)) << dash.err;
    EXPECT_EQ(readAudio(folder / "--help.wav").info.channels, 2);
}

TEST_F(RenderHost, AnswersHelpAndVersionOnStandardOutput)
{
    const Result help = render({"--help"});
    EXPECT_TRUE(help.exited(0));
    EXPECT_EQ(help.err, "");
    // Several fragments include the column spacing, so changing the layout of the help text breaks
    // this test as well as changing a range.
    for (const char* fragment :
         {"usage: nts-render", "mono", "both inputs", "not resampled", "--",
          "Gain      input gain 0.02 to 2.02", "Bass      -6 to +6 dB", "Mids      -12 to +3 dB",
          "Treble    -3 to +6 dB", "Presence  -12 to +3 dB", "Drive     0 to +12 dB", ".flac",
          ".ogg"})
        EXPECT_NE(help.out.find(fragment), std::string::npos) << fragment;
    const Result version = render({"--version"});
    EXPECT_TRUE(version.exited(0));
    // Only the start is fixed, leaving the version itself free to change.
    EXPECT_EQ(version.out.rfind("nts-render ", 0), 0u) << version.out;
}

// says is a part of the expected message, not the whole of it.
struct Refusal {
    std::vector<std::string> args;
    const char* says;
};

TEST_F(RenderHost, SaysWhatWasWrongWithEveryRefusedCommandLine)
{
    const std::string out = folder / "out.wav";
    // The bad values cover different faults: zero, a fraction where a whole number is needed,
    // text, and nan, which number parsers may accept. Gain=2 is refused although the help gives an
    // input gain up to 2.02, so the number typed is not that gain itself.
    const Refusal cases[] = {
        {{}, "no IN and OUT"},
        {{in}, "no OUT file"},
        {{in, out, folder / "third.wav"}, "more than two files"},
        {{in, out, "--rate"}, "--rate needs a value"},
        {{in, out, "--rate", "fast"}, "bad rate 'fast'"},
        {{in, out, "--rate", "0"}, "bad rate '0'"},
        {{in, out, "--block", "0"}, "bad block size '0'"},
        {{in, out, "--block", "1.5"}, "bad block size '1.5'"},
        {{in, out, "Gain=2"}, "bad value in 'Gain=2'"},
        {{in, out, "Gain=nan"}, "bad value in 'Gain=nan'"},
        {{in, out, "Volume=0.5"}, "no knob 'Volume'"},
        {{in, out, "--loud"}, "unknown option '--loud'"},
        {{in, out, "--plugin", folder / "none.so"}, "cannot load"},
        {{folder / "missing.wav", out}, "cannot read"},
        {{in, folder / "no/such/folder/out.wav"}, "does not exist"},
    };
    for (const Refusal& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        const Result r = render(c.args);
        // Any failure will do, since the status differs between kinds of refusal; the message is
        // what tells the cases apart.
        EXPECT_FALSE(r.exited(0));
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // The message has to name the fault alone, without the help text around it.
        EXPECT_EQ(r.err.find("usage"), std::string::npos) << r.err;
        // The cases share out.wav, so a file left by one of them would fail the later ones as
        // well.
        EXPECT_FALSE(access(out.c_str(), F_OK) == 0);
    }
    // A wrong knob name must bring up the six valid ones, so the user can correct it without
    // opening the help.
    const Result names = render({in, out, "Volume=0.5"});
    for (const char* knob : {"Gain", "Bass", "Mids", "Treble", "Presence", "Drive"})
        EXPECT_NE(names.err.find(knob), std::string::npos) << names.err;
}

}  // namespace
