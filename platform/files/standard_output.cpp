#include "platform/files/standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace files {

int FinishStandardOutput(const char* program) {
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
    // A write that failed before the flush leaves the stream's error set, and maybe no cause.
    const int cause = errno != 0 ? errno : EIO;
    std::fprintf(stderr, "%s: cannot write to standard output: %s\n", program,
                 std::strerror(cause));
    return 1;
}

}  // namespace files
