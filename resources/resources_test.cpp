// The program's resources as it reads them: the shader files byte for byte, the accelerator
// table's single Alt+Enter entry, and the saver's name.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/sim.h"
#include "resources/resource.h"

namespace {

// Binary mode keeps line endings as they are on disk. A file that cannot be opened reads as an
// empty string.
std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ProgramResources, ShadersAreEmbeddedByteForByte) {
    const std::pair<int, const char*> shaders[] = {{IDR_VERTEX_SHADER, "/vertex.hlsl"},
                                                   {IDR_PIXEL_SHADER, "/pixel.hlsl"}};
    for (const auto& [id, file] : shaders) {
        SCOPED_TRACE(file);
        const std::string expected = FileBytes(std::string(ALVENOR_SHADERS) + file);
        // Catches a missing or unreadable shader file here, rather than as a puzzling size
        // mismatch below.
        ASSERT_FALSE(expected.empty());
        HMODULE self = GetModuleHandleA(NULL);
        HRSRC found = FindResourceA(self, MAKEINTRESOURCEA(id), "BINARY");
        ASSERT_NE(found, nullptr);
        HGLOBAL loaded = LoadResource(self, found);
        ASSERT_NE(loaded, nullptr);
        // Must stay fatal: memcmp reads expected.size() bytes from the resource, which is within
        // bounds only when the sizes agree.
        ASSERT_EQ(SizeofResource(self, found), expected.size());
        EXPECT_EQ(std::memcmp(LockResource(loaded), expected.data(), expected.size()), 0);
    }
}

// The name the Screen Saver dialog lists.
TEST(ProgramResources, StringOneIsTheSaversName) {
    char name[32];
    // LoadStringA returns the characters copied without the terminating null, so "Alvenor" gives
    // 7.
    EXPECT_EQ(LoadStringA(NULL, IDS_DESCRIPTION, name, sizeof name), 7);
    EXPECT_STREQ(name, "Alvenor");
}

TEST(ProgramResources, AcceleratorTableHoldsAltEnter) {
    HACCEL table = LoadAcceleratorsA(NULL, MAKEINTRESOURCEA(IDR_ACCELERATOR));
    ASSERT_NE(table, nullptr);
    const std::vector<ACCEL> entries = sim::AcceleratorEntries(table);
    // Fatal, because the checks below index the first entry.
    ASSERT_EQ(entries.size(), 1u);
    // FVIRTKEY makes `key` a virtual-key code instead of a character, and the exact comparison
    // also rules out Shift or Ctrl being required.
    EXPECT_EQ(entries[0].fVirt, FVIRTKEY | FALT);
    EXPECT_EQ(entries[0].key, VK_RETURN);
    EXPECT_EQ(entries[0].cmd, ID_TOGGLE_FULLSCREEN);
}

}  // namespace
