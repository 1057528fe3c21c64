// Output files written whole or not at all. The bytes go to a new file in the destination's
// folder, which is then renamed over the destination: a reader, a crash or a kill never sees
// half a file under the final name. On Linux that file has no name at all until it is
// complete, so a kill during the write leaves nothing behind either. What stood at the name is
// replaced, never written through: a symbolic link there is replaced by the file, not followed. A
// destination that is a directory, a FIFO, a device or a socket is refused, untouched and without
// blocking. The only file ever removed is this call's own temporary one.
#pragma once

#include <string>
#include <string_view>

namespace files {

enum class Durability {
    kFlushed,  // synced to disk before the rename: the file survives a power loss too
    kRenamed,  // not synced: whole under a kill, cheaper for many small files
};

// Writes `bytes` to `path`. On failure returns false and sets `error` to a one-line reason
// naming the file and the cause ("cannot write out.png: No space left on device").
bool WriteWholeFile(const std::string& path, std::string_view bytes, std::string& error,
                    Durability durability = Durability::kFlushed);

// Whether `path` could be written now, asked before long work that ends in writing it: false,
// with a one-line reason in `error`, when a directory, FIFO, device or socket stands at the
// name, or its folder is missing, is not a folder or (where the system tells) may not be
// written to. Creates and changes nothing; WriteWholeFile still checks all of it again.
bool CanWrite(const std::string& path, std::string& error);

// True when `a` and `b` name one file: the same existing file (also through links), or the
// same place once made absolute and normalised.
bool SameFile(const std::string& a, const std::string& b);

namespace detail {
// False: always the named temporary file, the way systems without unnamed files go (tests).
extern bool gUnnamedFiles;
// Called with the destination just before the final rename, when set (tests: what a racing
// writer may do to the name at that moment).
extern void (*gBeforeRename)(const std::string& path);
}  // namespace detail

}  // namespace files
