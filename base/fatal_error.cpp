#include "base/fatal_error.h"

#include <cstdio>
#include <cstdlib>

const char kLogPath[] = "c:/alvenor.log";

void FatalError(const char* message) {
    // The same line on standard error, where there is one (a Windows program with a window
    // has none): it still tells when the log cannot be written.
    fprintf(stderr, "%s\n", message);
    // Without write access to the drive the report is skipped; the exit status still tells.
    FILE* log = fopen(kLogPath, "w");
    if (log != NULL) {
        fprintf(log, "%s", message);
        fclose(log);
    }
    exit(kFatalExitStatus);
}
