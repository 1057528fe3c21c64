// The end of a program whose answer goes to standard output (usage, version): output that
// could not be written (a full disk, a device that refuses it) is said, as coreutils do,
// rather than lost behind a status of success.
#pragma once

namespace files {

// Flushes standard output. 0 when everything written so far reached it; otherwise one line
// on standard error, "PROGRAM: cannot write to standard output: CAUSE", and 1.
int FinishStandardOutput(const char* program);

}  // namespace files
