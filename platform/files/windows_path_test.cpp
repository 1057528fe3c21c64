/*
 * Runs the path rules over tables of sample strings; no file is opened, so the paths need not
 * exist. One table pairs a path with the root it should begin with, the other with the exact
 * sentence that refuses it. Each row is traced by its path, so a failure names its row and the
 * loop goes on.
 */
#include "platform/files/windows_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using files::windows_path::DeviceReason;
using files::windows_path::RootLength;

TEST(WindowsPath, RootEndsWhereWindowsSaysItDoes) {
    // The second text is the expected root itself rather than its length, so a row shows where the
    // cut falls: \\?\c:\b.png is cut after seven characters, at \\?\c:\.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"c:\\a\\b.png", "c:\\"},
        {"C:/a/b.png", "C:/"},
        {"c:b.png", "c:"},
        {"\\a\\b.png", "\\"},
        {"a\\b.png", ""},
        {"b.png", ""},
        {"\\\\server\\share\\a\\b.png", "\\\\server\\share\\"},
        {"\\\\?\\c:\\b.png", "\\\\?\\c:\\"},
        {"\\\\?\\c:\\", "\\\\?\\c:\\"},
        {"\\\\.\\c:\\a\\b.png", "\\\\.\\c:\\"},
        {"\\\\?\\UNC\\server\\share\\b.png", "\\\\?\\UNC\\server\\share\\"},
        {"\\\\?\\Volume{0123-4567}\\b.png", "\\\\?\\Volume{0123-4567}\\"},
        {"\\\\.\\NUL", "\\\\.\\"},
    };
    for (const auto& [path, root] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(path.substr(0, RootLength(path)), root);
    }
}

// Devices are refused by name, before anything is opened: reserved names wherever they stand
// (but in a long path, which Windows takes as it is), and whatever the long and device
// namespaces hold that is not a drive's, a share's or a volume's file.
TEST(WindowsPath, DevicesAreToldFromFiles) {
    // An empty reason means the path names a file. The near misses matter as much as the devices:
    // COM10 has one digit too many, "console" and "nullable" merely begin like reserved names, and
    // in c:\nul\x.png the reserved name is a directory, not the last part.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"NUL", "it names the device NUL, not a file"},
        {"con", "it names the device CON, not a file"},
        {"COM1", "it names the device COM1, not a file"},
        {"lpt9", "it names the device LPT9, not a file"},
        {"c:\\frames\\nul.png", "it names the device NUL, not a file"},
        {"aux .tar.gz", "it names the device AUX, not a file"},
        {"PRN:", "it names the device PRN, not a file"},
        {"c:conout$", "it names the device CONOUT$, not a file"},
        {"\\\\.\\c:\\frames\\com2", "it names the device COM2, not a file"},
        {"\\\\.\\NUL", "it names a device, not a file"},
        {"\\\\.\\COM1", "it names a device, not a file"},
        {"\\\\.\\pipe\\frames", "it names a device, not a file"},
        {"\\\\?\\PhysicalDrive0", "it names a device, not a file"},
        {"\\\\?\\c:\\nul", ""},
        {"\\\\?\\c:\\x.png", ""},
        {"\\\\?\\UNC\\server\\share\\con", ""},
        {"\\\\.\\c:\\x.png", ""},
        {"c:\\frames\\x.png", ""},
        {"console.png", ""},
        {"COM10", ""},
        {"nullable", ""},
        {"c:\\nul\\x.png", ""},
    };
    for (const auto& [path, reason] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(DeviceReason(path), reason);
    }
}

}  // namespace
