// Runs the command-line tools as a user does, in a scratch folder of the
// test's own, and reads the files they leave.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace tooltest {

// A folder under the system's temporary folder, removed with its files.
class ScratchFolder {
public:
    ScratchFolder()
    {
        char name[] = "/tmp/nts-tools-test-XXXXXX";
        const char* made = mkdtemp(name);
        EXPECT_NE(made, nullptr);
        path = made ? made : "/tmp";
    }
    ~ScratchFolder() { removeTree(path); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::string operator/(const std::string& name) const { return path + "/" + name; }
    // The names in the folder, "." and ".." left out.
    std::set<std::string> names() const { return list(path); }

    static std::set<std::string> list(const std::string& folder)
    {
        std::set<std::string> found;
        if (DIR* dir = opendir(folder.c_str())) {
            while (const dirent* entry = readdir(dir)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..") found.insert(name);
            }
            closedir(dir);
        }
        return found;
    }

    std::string path;

private:
    static void removeTree(const std::string& at)
    {
        struct stat st {};
        if (lstat(at.c_str(), &st) != 0) return;
        if (S_ISDIR(st.st_mode)) {
            for (const std::string& name : list(at)) removeTree(at + "/" + name);
            rmdir(at.c_str());
        } else {
            unlink(at.c_str());
        }
    }
};

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

struct Result {
    int status = -1;  // the wait status
    std::string out;
    std::string err;
    bool exited(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
};

// A started tool, with standard input from /dev/null and its output kept in
// a folder of its own.
class Process {
public:
    // `prepare` runs in the child before the tool starts (limits, signals).
    explicit Process(const std::vector<std::string>& argv, const std::string& cwd = "",
                     const std::function<void()>& prepare = {})
        : outPath(logs / "stdout"), errPath(logs / "stderr")
    {
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        pid = fork();
        if (pid == 0) {
            const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int in = open("/dev/null", O_RDONLY);
            if (out < 0 || err < 0 || in < 0) _exit(126);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
            if (prepare) prepare();
            execv(args[0], args.data());
            _exit(127);
        }
        EXPECT_GT(pid, 0);
    }
    Result wait()
    {
        Result r;
        if (pid > 0) waitpid(pid, &r.status, 0);
        pid = -1;
        r.out = readFile(outPath);
        r.err = readFile(errPath);
        return r;
    }
    ~Process()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            wait();
        }
    }
    void signal(int sig) { kill(pid, sig); }

private:
    ScratchFolder logs;
    std::string outPath, errPath;
    pid_t pid = -1;
};

// Runs a tool to its end.
inline Result run(const std::vector<std::string>& argv, const std::string& cwd = "",
                  const std::function<void()>& prepare = {})
{
    Process p(argv, cwd, prepare);
    return p.wait();
}

}  // namespace tooltest
