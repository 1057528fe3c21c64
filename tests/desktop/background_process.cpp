/*
 * Runs a program as a child process with an adjusted environment, its standard error sent to a
 * file and its input empty. Every question about its end goes through reap, which records the exit
 * status once and sets ended_; the other methods rely on that flag to know whether pid_ still
 * names the child. Destroying the object kills a child that has not been reaped.
 */
#include "tests/desktop/background_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/alvenor-desktop-XXXXXX";
    // mkdtemp replaces the X's in place, so `pattern` holds the real path afterwards.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary directory");
    return pattern;
}

BackgroundProcess::BackgroundProcess(const std::string& program,
                                     const std::vector<std::string>& arguments,
                                     const std::map<std::string, std::string>& environment) {
    std::map<std::string, std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        // Splits at the first '=', since a value may contain more: "A=b=c" gives the name A and
        // the value "b=c".
        const char* eq = std::strchr(*entry, '=');
        if (eq != nullptr) merged[std::string(*entry, static_cast<size_t>(eq - *entry))] = eq + 1;
    }
    for (const auto& [name, value] : environment) {
        // An empty value removes the inherited variable instead of setting it to nothing.
        if (value.empty())
            merged.erase(name);
        else
            merged[name] = value;
    }
    std::vector<std::string> envStrings;
    for (const auto& [name, value] : merged) envStrings.push_back(name + "=" + value);
    std::vector<char*> envp;
    // Pointers are taken only once envStrings is complete, as growing the vector could move the
    // strings. The same holds for argv below.
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& s : argStrings) argv.push_back(s.data());
    argv.push_back(nullptr);

    errorPath_ = MakeTemporaryDirectory() + "/stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorPath_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    const int spawned =
        posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself rather than setting errno.
    if (spawned != 0)
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(spawned));
}

BackgroundProcess::~BackgroundProcess() {
    // After reaping, the system may give the pid to another process, so it must not be signalled.
    // The blocking reap leaves no zombie.
    if (!ended_) {
        kill(pid_, SIGKILL);
        reap(true);
    }
}

void BackgroundProcess::reap(bool block) {
    if (ended_) return;
    // With WNOHANG, waitpid returns 0 while the child runs, leaving ended_ false.
    if (waitpid(pid_, &status_, block ? 0 : WNOHANG) == pid_) ended_ = true;
}

bool BackgroundProcess::running() {
    reap(false);
    return !ended_;
}

std::optional<int> BackgroundProcess::waitForExit(double limitSeconds) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
    // running() comes first, so even a limit of 0 polls the child once.
    while (running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Empty both when the time ran out and when a signal ended the child; only a normal exit has a
    // code.
    if (!ended_ || !WIFEXITED(status_)) return std::nullopt;
    return WEXITSTATUS(status_);
}

void BackgroundProcess::signal(int number) {
    // A child that has exited but is not yet reaped keeps its pid, so this cannot hit another
    // process.
    if (!ended_) kill(pid_, number);
}

std::string BackgroundProcess::standardError() const {
    // Reads the file anew on each call, so it also shows what a running child has written so far.
    std::ifstream file(errorPath_);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}
