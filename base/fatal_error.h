// The one way in which every start-up stage reports a failure.
#pragma once

// The log that holds the last fatal message; "c:" is the drive the saver runs from.
extern const char kLogPath[];
// Exit status of a fatal end: a failure must not look like success to whoever started us.
const int kFatalExitStatus = 2;

// Writes the message (one line, no newline added) to the log, replacing what it held, and
// the same line (newline added) to standard error, then ends the process without any
// tear-down. Does not return.
[[noreturn]] void FatalError(const char* message);
