// Runs the built saver as a child process with a chosen environment, for whole-process tests.
#pragma once

#include <map>
#include <string>
#include <vector>

struct ProcessResult {
    bool exited = false;   // false when killed after the time limit or by a signal
    int exitStatus = -1;   // valid when exited
    std::string standardError;
};

// Runs `program` with `arguments` and the current environment, where `environment` entries
// are added or replaced and an empty value removes a variable. Kills it after `limitSeconds`.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& environment, double limitSeconds);

// A fresh empty directory under the system's temporary directory.
std::string MakeTemporaryDirectory();

// The whole content of a file, or nullopt-like empty with `found` false.
std::string ReadWholeFile(const std::string& path, bool* found);
