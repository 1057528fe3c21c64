// How Windows reads a narrow path, for the Windows build of the output writer: where its root
// ends, and whether it names a device rather than a file. Plain string work, so that it is
// tested on every system.
//
//   c:\a\b.png  c:b.png  \a\b.png  a\b.png     drive, drive-relative, rooted, relative
//   \\server\share\b.png                       a share (UNC)
//   \\?\c:\b.png  \\?\UNC\server\share\b.png   long paths, passed on as they are
//   \\.\c:\b.png                               the device namespace, here a drive's file
//   NUL  c:\a\con.txt  \\.\COM1  \\?\pipe\x    devices
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace files::windows_path {

// The length of the root `path` starts with: "c:\" 3, "c:" 2, "\" 1, "\\server\share\" and
// the long and device forms of both (with their closing separator, where there is one); 0
// for a relative path.
size_t RootLength(std::string_view path);

// Empty when `path` names a file; otherwise why it does not, in words. A device is a
// reserved name (CON, PRN, AUX, NUL, COM0 to COM9, LPT0 to LPT9, CONIN$, CONOUT$, in any case,
// also with an extension, a colon or trailing spaces) as the path's last part, but for long
// paths ("\\?\"), which Windows passes on as they are; and every name of the long and device
// namespaces ("\\?\", "\\.\") that is not under a drive, a share or a volume.
std::string DeviceReason(std::string_view path);

}  // namespace files::windows_path
