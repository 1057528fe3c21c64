// A program started in the background, for tests that act on it while it runs (press keys at
// it, kill its X server) and then read how it ended. Killed if still running at destruction.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

// A fresh empty directory under the system's temporary directory.
std::string MakeTemporaryDirectory();

// The whole content of a file; `found` tells whether it could be read.
std::string ReadWholeFile(const std::string& path, bool* found);

class BackgroundProcess {
  public:
    // Starts `program` with `arguments` and the current environment, where `environment`
    // entries are added or replaced and an empty value removes a variable. Standard error
    // goes to a file, read by standardError().
    BackgroundProcess(const std::string& program, const std::vector<std::string>& arguments,
                      const std::map<std::string, std::string>& environment);
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    bool running();
    // Waits at most `limitSeconds` for the end; the exit status, or nullopt when it still runs
    // or was ended by a signal.
    std::optional<int> waitForExit(double limitSeconds);
    void signal(int number);
    pid_t pid() const { return pid_; }
    std::string standardError() const;

  private:
    void reap(bool block);

    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = 0;
    std::string errorPath_;
};
