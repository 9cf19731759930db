// nts-render: renders a sound file through a VST 2.4 plug-in, loaded with
// dlopen and created through VSTPluginMain as a host does.
//
// OUT is never IN, and an existing OUT is replaced only by a complete
// render: the output goes to a temporary file beside OUT, which is renamed
// over OUT once everything is written; a failure or an interrupting signal
// removes the temporary file and leaves OUT as it was.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "VstInterface.h"

#ifndef NTS_DEFAULT_PLUGIN
#define NTS_DEFAULT_PLUGIN ""
#endif
#ifndef NTS_VERSION
#define NTS_VERSION "unknown"
#endif

namespace {

// Upper limits for --block and --rate. The refusal texts in main spell out 65536 and 768000 as
// literals, so a change here has to be made there too; help() prints kMaxBlock itself.
constexpr int kMaxBlock = 65536;
constexpr double kMaxRate = 768000.0;
// Files longer than this many seconds show a progress line.
constexpr double kProgressSeconds = 10.0;

// What hostCallback tells the plug-in. main fills it in before loading, because a plug-in may
// already ask from inside VSTPluginMain.
struct HostState {
    float sampleRate = 44100.0f;
    VstInt32 blockSize = 512;
};
// Global because the callback is a plain function pointer and carries no pointer to data of the
// host.
HostState host;

// Answers the version, rate and block size; 0 for the rest means the host does not support the
// request.
VstIntPtr hostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    switch (opcode) {
    case audioMasterVersion: return kVstVersion;
    case audioMasterGetSampleRate: return static_cast<VstIntPtr>(host.sampleRate);
    case audioMasterGetBlockSize: return host.blockSize;
    default: return 0;
    }
}

// ------------------------------------------------------------ output formats

struct OutputFormat {
    const char* extensions;  // blank-separated, lower case
    int format;
    const char* description;
    bool integer;  // samples beyond full scale are clipped
};

// formatForPath hands out pointers into this table, and main keeps one until it ends. The integer
// flag decides whether main warns about peaks that were clipped.
const OutputFormat kFormats[] = {
    {"wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, "WAV, 32-bit float", false},
    {"w64", SF_FORMAT_W64 | SF_FORMAT_FLOAT, "Sony Wave64, 32-bit float", false},
    {"aif aiff aifc", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, "AIFF-C, 32-bit float", false},
    {"caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT, "Core Audio Format, 32-bit float", false},
    {"au snd", SF_FORMAT_AU | SF_FORMAT_FLOAT, "Sun/NeXT AU, 32-bit float", false},
    {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, "FLAC, 24-bit (has no float)", true},
    {"ogg oga", SF_FORMAT_OGG | SF_FORMAT_VORBIS, "Ogg Vorbis", false},
};

// Changes ASCII letters only, whatever the locale; other bytes, such as those of a UTF-8 name,
// pass through unchanged.
std::string lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Picks the format from the last extension of the file name and returns null when there is none or
// it is unknown. The folder part is cut off first, so a dot in a folder name does not count.
const OutputFormat* formatForPath(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    // A leading dot marks a hidden file, not an extension: ".wav" alone has no format.
    if (dot == std::string::npos || dot == 0) return nullptr;
    // The blanks on both sides make the search match whole words: "Take.AIF" gives " aif ", which
    // is found in " aif aiff aifc ", while " ai " is not.
    const std::string extension = " " + lower(name.substr(dot + 1)) + " ";
    for (const OutputFormat& f : kFormats)
        if ((std::string(" ") + f.extensions + " ").find(extension) != std::string::npos) return &f;
    return nullptr;
}

// libsndfile gives an Ogg stream a serial number from the clock; a fixed one
// keeps the output identical from run to run. Each page carries the serial
// and a CRC over the page, which is recomputed.
constexpr uint32_t kOggSerial = 0x4e545331;

// The CRC of an Ogg page: most significant bit first, starting at 0, with no inversion at the end.
// The common zlib CRC-32 differs in these points and cannot replace it.
uint32_t oggCrc(const unsigned char* data, size_t size)
{
    static uint32_t table[256];
    // Entry 1 doubles as the mark that the table is built: it is 0 at first and becomes
    // 0x04c11db7, as its single bit reaches the top after seven shifts and the eighth applies the
    // polynomial.
    if (table[1] == 0) {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i << 24;
            for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04c11db7u : r << 1;
            table[i] = r;
        }
    }
    uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i) crc = (crc << 8) ^ table[((crc >> 24) ^ data[i]) & 0xff];
    return crc;
}

// Rewrites the serial and CRC of each page in place. It needs the finished file, so main calls it
// after sf_close and before commit. False means a read or write fell short or a page did not start
// with "OggS"; pages before that one are already changed, but the file is then thrown away.
bool fixOggSerial(int fd)
{
    std::vector<unsigned char> page;
    off_t at = 0;
    for (;;) {
        // A page header has 27 fixed bytes and then one length byte per segment; the count is a
        // single byte, so 255 lengths are the most there can be.
        unsigned char header[27 + 255];
        const ssize_t got = pread(fd, header, 27, at);
        // Nothing left exactly at a page boundary is the normal end; a partial header fails on the
        // next line.
        if (got == 0) return true;
        if (got != 27 || std::memcmp(header, "OggS", 4) != 0) return false;
        const int segments = header[26];
        if (pread(fd, header + 27, segments, at + 27) != segments) return false;
        size_t body = 0;
        // The body is as long as the sum of the segment lengths: three segments of 255, 255 and 10
        // give 520 bytes, so the page is 27 + 3 + 520 = 550 bytes and the next one starts 550
        // further on.
        for (int s = 0; s < segments; ++s) body += header[27 + s];
        const size_t size = 27 + segments + body;
        page.resize(size);
        if (pread(fd, page.data(), size, at) != static_cast<ssize_t>(size)) return false;
        for (int b = 0; b < 4; ++b) {
            // Both fields are little-endian, so the lowest byte goes first: 0x31 at offset 14 and
            // 0x4e at offset 17.
            page[14 + b] = static_cast<unsigned char>(kOggSerial >> (8 * b));
            // The CRC is defined over the page with its own field set to zero, so it has to be
            // cleared before oggCrc runs.
            page[22 + b] = 0;
        }
        const uint32_t crc = oggCrc(page.data(), size);
        for (int b = 0; b < 4; ++b) page[22 + b] = static_cast<unsigned char>(crc >> (8 * b));
        // Only header bytes have changed, so the body is not written back.
        if (pwrite(fd, page.data(), 27 + segments, at) != 27 + segments) return false;
        at += static_cast<off_t>(size);
    }
}

// ------------------------------------------------------------ the output file

// The temporary file, removed by the signal handler; written only while
// the signals are blocked.
char g_tempPath[PATH_MAX + 32];
// Tells the handler whether g_tempPath names a file to remove. volatile sig_atomic_t is the type a
// handler may read while normal code writes it.
volatile sig_atomic_t g_tempActive = 0;

// Removes the temporary file, then raises the same signal with its default action, so the parent
// process sees a death by signal and not an ordinary exit. Only async-signal-safe calls belong in
// here, so no stdio and no allocation.
extern "C" void onSignal(int sig)
{
    if (g_tempActive) unlink(g_tempPath);
    signal(sig, SIG_DFL);
    raise(sig);
}

// main installs the handler for this list and blockSignals blocks the same list, so a signal added
// here is covered by both.
const int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

// Brackets the steps that change the temporary file and its flag together. Calls do not nest: the
// first unblock ends the protection.
void blockSignals(bool block)
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kSignals) sigaddset(&set, sig);
    sigprocmask(block ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

// A name without a slash lies in the current folder, and a file directly under the root gives "/"
// instead of an empty string.
std::string directoryOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The real path of an existing file, or of a new file's folder joined with
// its name; empty when the folder does not exist.
std::string resolved(const std::string& path)
{
    if (char* real = realpath(path.c_str(), nullptr)) {
        std::string r = real;
        std::free(real);
        return r;
    }
    // A new file has no real path yet, so only its folder is resolved. The name is added as given:
    // "out/../a.wav" becomes the real current folder plus "/a.wav", provided that "out" is a
    // folder there and not a link.
    char* folder = realpath(directoryOf(path).c_str(), nullptr);
    if (!folder) return {};
    const size_t slash = path.find_last_of('/');
    std::string r =
        std::string(folder) + "/" + (slash == std::string::npos ? path : path.substr(slash + 1));
    std::free(folder);
    return r;
}

// Owns the temporary file from create to commit. The order is create, write through descriptor,
// then commit; when commit is not reached or fails, the destructor removes the file, so main can
// return at any point after create.
class OutputFile {
public:
    ~OutputFile() { discard(); }

    // Checks OUT against IN and makes the temporary file; false with a
    // message on standard error.
    bool create(const std::string& out, const std::string& in)
    {
        struct stat inStat {};
        if (stat(in.c_str(), &inStat) != 0) {
            std::fprintf(stderr, "nts-render: cannot read %s: %s\n", in.c_str(),
                         std::strerror(errno));
            return false;
        }
        struct stat outStat {};
        const bool exists = stat(out.c_str(), &outStat) == 0;
        const std::string outReal = resolved(out);
        // Device and inode catch an OUT that is a hard or symbolic link to IN; the resolved paths
        // compare the names as well.
        if ((exists && outStat.st_dev == inStat.st_dev && outStat.st_ino == inStat.st_ino)
            || (!outReal.empty() && outReal == resolved(in))) {
            std::fprintf(stderr, "nts-render: OUT %s is the input file; choose another name\n",
                         out.c_str());
            return false;
        }
        // The rename would replace a device or pipe such as /dev/null with an ordinary file.
        if (exists && !S_ISREG(outStat.st_mode)) {
            std::fprintf(stderr, "nts-render: OUT %s exists and is not a regular file\n",
                         out.c_str());
            return false;
        }
        if (outReal.empty()) {
            std::fprintf(stderr, "nts-render: cannot write %s: folder %s does not exist\n",
                         out.c_str(), directoryOf(out).c_str());
            return false;
        }
        // An existing OUT that is a link is replaced where it points.
        target = outReal;
        const std::string folder = directoryOf(target);
        const std::string name = target.substr(target.find_last_of('/') + 1);
        // The temporary file has to lie in the folder of the target, because rename works only
        // within one file system.
        const std::string temp = folder + "/." + name + ".nts-render-XXXXXX";
        // The size check counts the terminating zero: a path of exactly the buffer's size is
        // already too long.
        if (temp.size() >= sizeof g_tempPath) {
            std::fprintf(stderr, "nts-render: path too long: %s\n", out.c_str());
            return false;
        }
        // With the signals blocked, the handler cannot run between mkstemp making the file and the
        // flag being set, which would leave the file behind.
        blockSignals(true);
        std::memcpy(g_tempPath, temp.c_str(), temp.size() + 1);
        fd = mkstemp(g_tempPath);
        // Saved at once, since the unblocking call or a handler may change errno before the
        // message is printed.
        const int error = errno;
        if (fd >= 0) g_tempActive = 1;
        blockSignals(false);
        if (fd < 0) {
            std::fprintf(stderr, "nts-render: cannot create a file in %s: %s\n", folder.c_str(),
                         std::strerror(error));
            return false;
        }
        // The mode OUT has, or a new file's mode under the umask.
        mode_t mode = 0;
        if (exists) {
            mode = outStat.st_mode & 07777;
        } else {
            // The umask can only be read by setting it, so it is put back straight away. With a
            // umask of 022 the new file gets 0666 & ~022 = 0644.
            const mode_t mask = umask(0);
            umask(mask);
            mode = 0666 & ~mask;
        }
        // mkstemp creates the file readable and writable by its owner alone, and the rename
        // carries the mode over to OUT.
        fchmod(fd, mode);
        return true;
    }
    int descriptor() const { return fd; }

    // Flushes the finished file to disk and moves it over OUT.
    bool commit()
    {
        // The data is flushed before the rename, so that after a power failure the name OUT does
        // not stand for a file whose contents never reached the disk. The descriptor has to be
        // complete by now: sf_close and fixOggSerial come first.
        if (fsync(fd) != 0 || close(fd) != 0) {
            std::fprintf(stderr, "nts-render: cannot write %s: %s\n", target.c_str(),
                         std::strerror(errno));
            fd = -1;
            return false;
        }
        fd = -1;
        // Rename and flag change together as far as the handler can see. When the rename fails,
        // the flag stays set and discard removes the file.
        blockSignals(true);
        const bool moved = rename(g_tempPath, target.c_str()) == 0;
        const int error = errno;
        if (moved) g_tempActive = 0;
        blockSignals(false);
        if (!moved) {
            std::fprintf(stderr, "nts-render: cannot replace %s: %s\n", target.c_str(),
                         std::strerror(error));
            return false;
        }
        return true;
    }
    // Can be called in any state: after a successful commit both fd and the flag are clear and
    // nothing is removed.
    void discard()
    {
        if (fd >= 0) close(fd);
        fd = -1;
        blockSignals(true);
        if (g_tempActive) unlink(g_tempPath);
        g_tempActive = 0;
        blockSignals(false);
    }

private:
    std::string target;
    int fd = -1;
};

// ------------------------------------------------------------ arguments

struct Knob {
    const char* name;
    const char* law;
};
// The product's knobs: normalised 0..1 and what the amp makes of it.
const Knob kKnobs[] = {
    {"Gain", "input gain 0.02 to 2.02 (linear factor 2 v^2 + 0.02); default 0.5 = 0.52"},
    {"Bass", "-6 to +6 dB; default 0.75 = +3 dB"},
    {"Mids", "-12 to +3 dB; default 0.4 = -6 dB"},
    {"Treble", "-3 to +6 dB; default 1.0 = +6 dB"},
    {"Presence", "-12 to +3 dB; default 0.9 = +1.5 dB"},
    {"Drive", "0 to +12 dB; default 1.0 = +12 dB"},
};

void help()
{
    std::printf("usage: nts-render [options] IN OUT [Name=value ...]\n"
                "       nts-render [options] [Name=value ...] -- IN OUT\n"
                "\n"
                "Renders the sound file IN through a VST 2.4 plug-in and writes OUT.\n"
                "IN is any file libsndfile reads. A mono IN is fed to both inputs of the\n"
                "plug-in, as a host feeds a mono track to a two-input plug-in; of more than\n"
                "two channels the first two are used. OUT is stereo, in the format its\n"
                "extension names:\n");
    for (const OutputFormat& f : kFormats) {
        std::string extensions;
        // Turns the blank-separated list into dotted names: "aif aiff aifc" becomes "aif .aiff
        // .aifc", and the format string below supplies the first dot.
        for (const char* c = f.extensions; *c; ++c)
            extensions += *c == ' ' ? std::string(" .") : std::string(1, *c);
        std::printf("  .%-16s %s%s\n", extensions.c_str(), f.description,
                    f.integer ? "; peaks above 0 dBFS are clipped" : "");
    }
    std::printf("OUT must not be IN. It is written beside OUT under a temporary name and\n"
                "replaces OUT only when the render is complete: a failed or interrupted\n"
                "render leaves OUT as it was.\n"
                "\n"
                "options:\n"
                "  Name=value   set a knob by name (case does not matter) to a normalised\n"
                "               value from 0 to 1\n"
                "  --rate R     run the plug-in at R Hz and label OUT with R (default: IN's\n"
                "               rate). It does not resample: the samples are not resampled,\n"
                "               so at a rate other than IN's OUT plays faster or slower\n"
                "  --block N    frames per processing call, 1 to %d (default 512)\n"
                "  --plugin SO  the VST 2.4 plug-in file\n"
                "               (default: %s)\n"
                "  --           ends the options: every later argument is a file name\n"
                "  -h, --help   show this text\n"
                "  --version    show the version\n"
                "\n"
                "knobs of Northern Tube Select (value 0 to 1, and the amp's setting):\n",
                kMaxBlock, *NTS_DEFAULT_PLUGIN ? NTS_DEFAULT_PLUGIN : "none built; give --plugin");
    for (const Knob& k : kKnobs) std::printf("  %-9s %s\n", k.name, k.law);
    std::printf("Another plug-in's knobs are its parameter names, each 0 to 1.\n");
}

// A refused command line: what was wrong, and where to read more.
__attribute__((format(printf, 1, 2))) int refuse(const char* format, ...)
{
    // Returns the exit status 2 so that main can write "return refuse(...)"; failures while
    // rendering end with 1. The format attribute makes the compiler check the arguments as it does
    // for printf.
    std::fprintf(stderr, "nts-render: ");
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fprintf(stderr, " (see nts-render --help)\n");
    return 2;
}

// Accepts a finite number only when it fills the whole text: "0.5" passes, while "", "0.5x", "nan"
// and "1e999" fail. On failure out keeps its value.
bool parseNumber(const char* text, double& out)
{
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || errno != 0 || !std::isfinite(v)) return false;
    out = v;
    return true;
}

struct Setting {
    std::string name;
    float value;
};

// ------------------------------------------------------------ the plug-in

class Plugin {
public:
    ~Plugin()
    {
        // The plug-in is closed before its library is unloaded, because the dispatcher is code
        // inside that library.
        if (record) dispatch(effClose);
        if (library) dlclose(library);
    }
    bool load(const std::string& path)
    {
        library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            std::fprintf(stderr, "nts-render: cannot load %s: %s\n", path.c_str(), dlerror());
            return false;
        }
        using Main = AEffect* (*)(audioMasterCallback);
        auto main = reinterpret_cast<Main>(dlsym(library, "VSTPluginMain"));
        if (!main) {
            std::fprintf(stderr, "nts-render: %s has no VSTPluginMain\n", path.c_str());
            return false;
        }
        record = main(hostCallback);
        if (!record || record->magic != kEffectMagic) {
            std::fprintf(stderr, "nts-render: %s refused to start\n", path.c_str());
            // The destructor would otherwise call the dispatcher through a record that is null or
            // does not carry the expected magic number.
            record = nullptr;
            return false;
        }
        // processReplacing is the only way main asks for audio, and at least one output is needed
        // to fill the stereo file.
        if (!(record->flags & effFlagsCanReplacing) || record->numOutputs < 1) {
            std::fprintf(stderr, "nts-render: %s cannot render replacing output\n", path.c_str());
            return false;
        }
        return true;
    }
    // Needs a successful load, as record is not checked here.
    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                       void* ptr = nullptr, float opt = 0.0f)
    {
        return record->dispatcher(record, opcode, index, value, ptr, opt);
    }
    // Asks for a string. The buffer starts zeroed, so a plug-in that ignores the opcode gives an
    // empty string.
    std::string text(VstInt32 opcode, VstInt32 index = 0)
    {
        char buffer[256] = {};  // larger than any limit of the interface
        dispatch(opcode, index, 0, buffer);
        buffer[sizeof buffer - 1] = '\0';
        return buffer;
    }
    // Compares names without regard to case and returns the first match, or -1. Names are read
    // from the plug-in on each call, so any plug-in's parameters work and not just the ones help()
    // lists.
    int findParameter(const std::string& name)
    {
        for (VstInt32 i = 0; i < record->numParams; ++i)
            if (strcasecmp(text(effGetParamName, i).c_str(), name.c_str()) == 0) return i;
        return -1;
    }
    std::string parameterNames()
    {
        std::string names;
        for (VstInt32 i = 0; i < record->numParams; ++i)
            names += (i ? ", " : "") + text(effGetParamName, i);
        return names;
    }

    void* library = nullptr;
    AEffect* record = nullptr;
};

// Shows progress on standard error, one rewritten line on a terminal and plain lines in a log, so
// standard output keeps only the final summary.
class Progress {
public:
    Progress(sf_count_t frames, double seconds)
        : total(frames), shown(seconds > kProgressSeconds), tty(isatty(STDERR_FILENO) != 0)
    {
    }
    void update(sf_count_t done)
    {
        // Inputs that report no length have no percentage to show.
        if (!shown || total <= 0) return;
        const int percent = static_cast<int>(100 * done / total);
        const int step = tty ? 1 : 10;
        // Prints only when a new step is reached. In a log the steps are tens: 10% prints, 11% to
        // 19% do not, as 19 / 10 is still 1. Since -1 / 10 is 0, nothing prints below 10% there,
        // while a terminal starts at 0%.
        if (percent / step == last / step) return;
        last = percent;
        std::fprintf(stderr, tty ? "\rrendering: %3d%%" : "rendering: %3d%%\n", percent);
        if (tty && percent == 100) std::fputc('\n', stderr);
    }

private:
    sf_count_t total;
    bool shown;
    bool tty;
    int last = -1;
};

struct InputFile {
    ~InputFile()
    {
        if (file) sf_close(file);
    }
    SNDFILE* file = nullptr;
    SF_INFO info{};
};

}  // namespace

// Checks the arguments and the format, opens IN, loads the plug-in and sets its knobs, and only
// then creates the temporary file. Most mistakes are thus found before anything is written. The
// exit status is 2 for a refused command line, unknown knob or extension, and 1 for other
// failures.
int main(int argc, char** argv)
{
    std::vector<std::string> files;
    std::vector<Setting> settings;
    std::string pluginPath = NTS_DEFAULT_PLUGIN;
    // 0 means that no rate was given and IN's rate applies; --rate refuses values below 1, so the
    // two cannot be confused.
    double rate = 0.0;
    double block = 512;
    // Turned off by "--"; each later argument is then a file name, even "-x.wav" or "a=b.wav".
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (options && arg == "--") {
            options = false;
            continue;
        }
        if (options && (arg == "-h" || arg == "--help")) {
            help();
            return 0;
        }
        if (options && arg == "--version") {
            std::printf("nts-render %s\n", NTS_VERSION);
            return 0;
        }
        if (options && (arg == "--rate" || arg == "--block" || arg == "--plugin")) {
            if (i + 1 >= argc) return refuse("%s needs a value", arg.c_str());
            const char* value = argv[++i];
            if (arg == "--plugin") {
                pluginPath = value;
            } else if (arg == "--rate") {
                if (!parseNumber(value, rate) || rate < 1.0 || rate > kMaxRate)
                    return refuse("bad rate '%s': a number of Hz from 1 to 768000", value);
            } else if (!parseNumber(value, block) || block < 1 || block > kMaxBlock
                       || block != std::floor(block)) {
                return refuse("bad block size '%s': a whole number from 1 to 65536", value);
            }
            continue;
        }
        const size_t eq = arg.find('=');
        // The first '=' splits name from value, and it must not be the first character. "Gain=0.5"
        // sets a knob, and "a=b.wav" is refused because "b.wav" is no number.
        if (options && eq != std::string::npos && eq > 0) {
            double v = 0.0;
            if (!parseNumber(arg.c_str() + eq + 1, v) || v < 0.0 || v > 1.0)
                return refuse(
                    "bad value in '%s': a knob takes a number from 0 to 1 (a file name with "
                    "'=' goes after --)",
                    arg.c_str());
            settings.push_back({arg.substr(0, eq), static_cast<float>(v)});
            continue;
        }
        // A lone "-" is not an option and is taken as a file name.
        if (options && arg.size() > 1 && arg[0] == '-')
            return refuse("unknown option '%s' (a file name that starts with '-' goes after --)",
                          arg.c_str());
        if (arg.empty()) return refuse("an empty file name");
        files.push_back(arg);
    }
    if (files.empty()) return refuse("no IN and OUT files given");
    if (files.size() == 1) return refuse("no OUT file given after IN %s", files[0].c_str());
    if (files.size() > 2)
        return refuse("more than two files given (the third is '%s')", files[2].c_str());
    if (pluginPath.empty()) return refuse("no plug-in built; give --plugin SO");
    const std::string& inPath = files[0];
    const std::string& outPath = files[1];

    const OutputFormat* format = formatForPath(outPath);
    if (!format) {
        std::string known;
        for (const OutputFormat& f : kFormats)
            known += std::string(known.empty() ? "" : " ") + f.extensions;
        std::fprintf(stderr,
                     "nts-render: OUT %s has no extension of a format it writes; known: %s\n",
                     outPath.c_str(), known.c_str());
        return 2;
    }

    InputFile in;
    in.file = sf_open(inPath.c_str(), SFM_READ, &in.info);
    if (!in.file) {
        std::fprintf(stderr, "nts-render: cannot read %s: %s\n", inPath.c_str(),
                     sf_strerror(nullptr));
        return 1;
    }
    if (in.info.channels < 1 || in.info.samplerate < 1) {
        std::fprintf(stderr, "nts-render: %s has no audio\n", inPath.c_str());
        return 1;
    }
    if (in.info.channels > 2)
        std::fprintf(stderr, "nts-render: using the first 2 of %d channels\n", in.info.channels);
    // Example: --rate 48000 on a file of 44100 Hz plays 48000 / 44100 = 1.088 times as fast.
    if (rate > 0.0 && rate != in.info.samplerate)
        std::fprintf(stderr,
                     "nts-render: warning: running the plug-in at %g Hz on a file of %d Hz; the "
                     "samples are not resampled, so OUT plays %.4g times as fast as IN\n",
                     rate, in.info.samplerate, rate / in.info.samplerate);
    host.sampleRate = static_cast<float>(rate > 0.0 ? rate : in.info.samplerate);
    host.blockSize = static_cast<VstInt32>(block);

    SF_INFO outInfo{};
    // The header takes a whole rate, so a fractional --rate is rounded: 44100.4 is labelled 44100.
    outInfo.samplerate = static_cast<int>(std::lround(host.sampleRate));
    outInfo.channels = 2;
    outInfo.format = format->format;
    // Asked before the temporary file exists, so an unsuitable rate for the format costs nothing.
    if (!sf_format_check(&outInfo)) {
        std::fprintf(stderr, "nts-render: %s cannot hold stereo audio at %d Hz\n",
                     format->description, outInfo.samplerate);
        return 1;
    }

    Plugin plugin;
    if (!plugin.load(pluginPath)) return 1;
    // Settings are sent in the order of the command line, so for a knob named twice the last value
    // is the last one sent.
    for (const Setting& s : settings) {
        const int index = plugin.findParameter(s.name);
        if (index < 0) {
            std::fprintf(stderr,
                         "nts-render: no knob '%s'; the plug-in has: %s (a file name with '=' "
                         "goes after --)\n",
                         s.name.c_str(), plugin.parameterNames().c_str());
            return 2;
        }
        plugin.record->setParameter(plugin.record, index, s.value);
    }

    // Installed before create, so the handler is in place by the time there is a file to remove.
    for (int sig : kSignals) signal(sig, onSignal);
    OutputFile output;
    if (!output.create(outPath, inPath)) return 1;
    // SF_FALSE leaves the descriptor open at sf_close; fixOggSerial and commit still need it.
    SNDFILE* out = sf_open_fd(output.descriptor(), SFM_WRITE, &outInfo, SF_FALSE);
    if (!out) {
        std::fprintf(stderr, "nts-render: cannot write %s: %s\n", outPath.c_str(),
                     sf_strerror(nullptr));
        return 1;
    }
    // The PEAK chunk carries the time of writing; without it the same input
    // gives the same bytes.
    sf_command(out, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    // Without clipping, libsndfile lets samples beyond full scale wrap around when it converts
    // float to integers, which turns a slight overshoot into a loud click.
    sf_command(out, SFC_SET_CLIPPING, nullptr, SF_TRUE);

    plugin.dispatch(effOpen);
    // Rate and block size are given while the plug-in is still switched off; effMainsChanged with
    // 1 then switches it on, and the two calls after the loop undo the start in reverse order.
    plugin.dispatch(effSetSampleRate, 0, 0, nullptr, host.sampleRate);
    plugin.dispatch(effSetBlockSize, 0, host.blockSize);
    plugin.dispatch(effMainsChanged, 0, 1);
    plugin.dispatch(effStartProcess);

    const int n = host.blockSize;
    const int channels = in.info.channels;
    std::vector<float> interleaved(static_cast<size_t>(n) * channels);
    std::vector<float> in0(n), in1(n), out0(n), out1(n), frames(static_cast<size_t>(n) * 2);
    float* inputs[2] = {in0.data(), in1.data()};
    // A plug-in with one output gets no second buffer, and the loop copies its signal to both
    // channels of OUT.
    float* outputs[2] = {out0.data(), plugin.record->numOutputs > 1 ? out1.data() : nullptr};
    Progress progress(in.info.frames, static_cast<double>(in.info.frames) / in.info.samplerate);
    sf_count_t done = 0;
    bool ok = true;
    bool clipped = false;
    for (;;) {
        // The last block may be shorter: 600 frames at a block size of 512 come as 512 and 88, and
        // the plug-in is called with the actual count.
        const sf_count_t got = sf_readf_float(in.file, interleaved.data(), n);
        if (got <= 0) break;
        for (sf_count_t f = 0; f < got; ++f) {
            in0[f] = interleaved[f * channels];
            in1[f] = channels > 1 ? interleaved[f * channels + 1] : in0[f];
        }
        plugin.record->processReplacing(plugin.record, inputs, outputs, static_cast<VstInt32>(got));
        for (sf_count_t f = 0; f < got; ++f) {
            frames[2 * f] = out0[f];
            frames[2 * f + 1] = outputs[1] ? out1[f] : out0[f];
            // Looks at what the plug-in delivered, before libsndfile clips it; the value 1.0
            // itself does not count.
            clipped =
                clipped || std::fabs(frames[2 * f]) > 1.0f || std::fabs(frames[2 * f + 1]) > 1.0f;
        }
        if (sf_writef_float(out, frames.data(), got) != got) {
            std::fprintf(stderr, "nts-render: cannot write %s: %s\n", outPath.c_str(),
                         sf_strerror(out));
            ok = false;
            break;
        }
        done += got;
        progress.update(done);
    }
    // The read loop ends in the same way at the end of the file and on an error, so the error
    // state tells a complete render from a truncated one.
    if (ok && sf_error(in.file) != SF_ERR_NO_ERROR) {
        std::fprintf(stderr, "nts-render: cannot read %s: %s\n", inPath.c_str(),
                     sf_strerror(in.file));
        ok = false;
    }
    plugin.dispatch(effStopProcess);
    plugin.dispatch(effMainsChanged, 0, 0);
    // Closing writes the remaining data and the final header, so it can fail even when every block
    // was written.
    if (sf_close(out) != 0) {
        std::fprintf(stderr, "nts-render: cannot write %s\n", outPath.c_str());
        ok = false;
    }
    // The mask drops the encoding bits and leaves the container. This has to follow sf_close,
    // which writes the last pages.
    if (ok && (format->format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG
        && !fixOggSerial(output.descriptor())) {
        std::fprintf(stderr, "nts-render: cannot finish the Ogg stream of %s\n", outPath.c_str());
        ok = false;
    }
    // Returning here without a commit leaves the old OUT alone, and the destructor of output
    // removes the temporary file.
    if (!ok || !output.commit()) return 1;
    if (clipped && format->integer)
        std::fprintf(stderr, "nts-render: warning: peaks above 0 dBFS were clipped in %s (%s)\n",
                     outPath.c_str(), format->description);
    std::printf("%s: %lld frames at %d Hz through %s\n", outPath.c_str(),
                static_cast<long long>(done), outInfo.samplerate,
                plugin.text(effGetEffectName).c_str());
    return 0;
}
