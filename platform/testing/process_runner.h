// Runs the built saver to its end as a child process, for whole-process tests.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/testing/background_process.h"

struct ProcessResult {
    bool exited = false;  // false when killed after the time limit or ended by a signal
    int exitStatus = -1;  // valid when exited
    std::string standardError;
};

// Runs `program` with `arguments` and the current environment, where `environment` entries
// are added or replaced and an empty value removes a variable. Kills it after `limitSeconds`.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& environment,
                         double limitSeconds);
