// Test support: an X server of the test's own (Xvfb, or Xorg) on a display number the server picks
// itself, so tests can run side by side. Header-only, for the desktop display's tests and the
// whole-saver tests on a desktop.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace testing_x {

inline bool ProgramInstalled(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// An Xvfb of our own, ended with the object. `screenArguments` such as
// {"-screen", "0", "1024x768x24"}.
class XvfbServer {
  public:
    XvfbServer() = default;
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;
    ~XvfbServer() { stop(SIGTERM); }

    // `program` is Xvfb, or another X server that takes -displayfd (Xorg).
    bool start(const std::vector<std::string>& screenArguments, std::string& error,
               const std::string& program = "Xvfb", int startSeconds = 10) {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) {
            error = "pipe";
            return false;
        }
        // Everything the child needs is made before the fork: only exec may follow it.
        std::vector<std::string> words = {program, "-displayfd", std::to_string(pipeEnds[1]),
                                          "-nolisten", "tcp"};
        words.insert(words.end(), screenArguments.begin(), screenArguments.end());
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            close(pipeEnds[0]);
            // Ends with the test program, however that ends, and never holds its output open.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int quiet = open("/dev/null", O_WRONLY);
            if (quiet >= 0) {
                dup2(quiet, STDOUT_FILENO);
                dup2(quiet, STDERR_FILENO);
            }
            execvp(program.c_str(), argv.data());
            _exit(127);
        }
        if (pid_ < 0) {
            close(pipeEnds[0]);
            close(pipeEnds[1]);
            error = "fork";
            return false;
        }
        close(pipeEnds[1]);
        std::string number;
        pollfd watch{pipeEnds[0], POLLIN, 0};
        // Xvfb writes its display number once it accepts connections.
        while (number.find('\n') == std::string::npos && poll(&watch, 1, startSeconds * 1000) > 0) {
            char buffer[16];
            const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
            if (got <= 0) break;
            number.append(buffer, static_cast<size_t>(got));
        }
        close(pipeEnds[0]);
        if (number.find('\n') == std::string::npos) {
            error = program + " did not start";
            stop(SIGKILL);
            return false;
        }
        display_ = ":" + number.substr(0, number.find('\n'));
        return true;
    }

    void stop(int signal) {
        if (pid_ <= 0) return;
        kill(pid_, signal);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    const std::string& display() const { return display_; }
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

// Points DISPLAY at a server while the object lives, then puts back what was there.
class DisplayVariable {
  public:
    explicit DisplayVariable(const std::string& display) {
        if (const char* old = std::getenv("DISPLAY")) old_ = old;
        setenv("DISPLAY", display.c_str(), 1);
    }
    ~DisplayVariable() {
        if (old_)
            setenv("DISPLAY", old_->c_str(), 1);
        else
            unsetenv("DISPLAY");
    }
    DisplayVariable(const DisplayVariable&) = delete;
    DisplayVariable& operator=(const DisplayVariable&) = delete;

  private:
    std::optional<std::string> old_;
};

}  // namespace testing_x
