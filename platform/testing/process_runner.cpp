/*
 * Runs a child by constructing a BackgroundProcess, waiting for it within the limit and then
 * copying out its standard error.
 */
#include "platform/testing/process_runner.h"

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& environment,
                         double limitSeconds) {
    BackgroundProcess process(program, arguments, environment);
    ProcessResult result;
    // Without a status the defaults stand: `exited` false, `exitStatus` -1.
    if (std::optional<int> status = process.waitForExit(limitSeconds)) {
        result.exited = true;
        result.exitStatus = *status;
    }
    result.standardError = process.standardError();
    return result;  // a process still running is killed as `process` goes
}
