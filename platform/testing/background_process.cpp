/*
 * Starts a child process with fork and execve, sends its output to a file in a fresh temporary
 * directory, and tracks its end. The constructor prepares the environment and arguments;
 * afterwards running() and waitForExit() poll through reap(), the one place that collects the exit
 * status and sets ended_. Signals are sent only while ended_ is false, and the destructor kills
 * and collects a child not yet collected.
 */
#include "platform/testing/background_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

std::string MakeTemporaryDirectory() {
    const char* base = std::getenv("TMPDIR");
    // mkdtemp replaces the X's in place, so the string returned below is the real path.
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/alvenor-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary directory");
    return pattern;
}

std::string ReadWholeFile(const std::string& path, bool* found) {
    std::ifstream in(path, std::ios::binary);
    *found = static_cast<bool>(in);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

BackgroundProcess::BackgroundProcess(const std::string& program,
                                     const std::vector<std::string>& arguments,
                                     const std::map<std::string, std::string>& environment) {
    std::map<std::string, std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        // Splits at the first '=': "A=b=c" gives A the value "b=c".
        const char* eq = std::strchr(*entry, '=');
        if (eq != nullptr) merged[std::string(*entry, static_cast<size_t>(eq - *entry))] = eq + 1;
    }
    for (const auto& [name, value] : environment) {
        if (value.empty())
            merged.erase(name);
        else
            merged[name] = value;
    }
    std::vector<std::string> envStrings;
    for (const auto& [name, value] : merged) envStrings.push_back(name + "=" + value);
    std::vector<char*> envp;
    // These pointers stay valid because envStrings is complete by now; growing it later could move
    // its strings.
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& s : argStrings) argv.push_back(s.data());
    argv.push_back(nullptr);

    errorPath_ = MakeTemporaryDirectory() + "/stderr";
    // Everything the child needs is made before the fork: only plain system calls follow it.
    pid_ = fork();
    if (pid_ == 0) {
        // Ends with this test program, however that ends, and never holds its output open.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int input = open("/dev/null", O_RDONLY);
        const int errors = open(errorPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // _exit skips the exit handlers and stdio buffers copied from the parent. A program that
        // cannot be executed therefore shows as exit status 127, not as an exception.
        if (input < 0 || errors < 0) _exit(127);
        dup2(input, STDIN_FILENO);
        // Standard output shares the file, so standardError() returns both.
        dup2(errors, STDOUT_FILENO);
        dup2(errors, STDERR_FILENO);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    if (pid_ < 0) throw std::runtime_error("cannot start " + program + ": " + std::strerror(errno));
}

BackgroundProcess::~BackgroundProcess() {
    if (!ended_) {
        kill(pid_, SIGKILL);
        reap(true);
    }
}

void BackgroundProcess::reap(bool block) {
    if (ended_) return;
    // Once the child is collected its pid may be given to another process, so ended_ keeps it from
    // being waited for or signalled again.
    if (waitpid(pid_, &status_, block ? 0 : WNOHANG) == pid_) ended_ = true;
}

bool BackgroundProcess::running() {
    reap(false);
    return !ended_;
}

std::optional<int> BackgroundProcess::waitForExit(double limitSeconds) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
    // running() is asked first, so even a limit of 0 checks the child once.
    while (running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!ended_ || !WIFEXITED(status_)) return std::nullopt;
    return WEXITSTATUS(status_);
}

void BackgroundProcess::signal(int number) {
    if (!ended_) kill(pid_, number);
}

std::string BackgroundProcess::standardError() const {
    bool found = false;
    return ReadWholeFile(errorPath_, &found);
}
