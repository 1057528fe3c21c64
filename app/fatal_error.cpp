#include "app/fatal_error.h"

#include <cstdio>
#include <cstdlib>

const char kLogPath[] = "c:/alvenor.log";

void FatalError(const char* message) {
    // Without write access to the drive the report is skipped; the exit status still tells.
    FILE* log = fopen(kLogPath, "w");
    if (log != NULL) {
        fprintf(log, "%s", message);
        fclose(log);
    }
    exit(kFatalExitStatus);
}
