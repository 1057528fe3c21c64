// The fixture script, embedded at build time, read back through the Win32 resource calls.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

TEST(EmbeddedFixture, ResourceCallsGiveTheFilesBytes) {
    std::ifstream file(RC_EMBED_TESTDATA "/vertex.txt", std::ios::binary);
    const std::string expected((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
    // With an empty file the comparison below would pass without comparing a byte.
    ASSERT_FALSE(expected.empty());

    HMODULE self = GetModuleHandleA(nullptr);
    HRSRC found = FindResourceA(self, MAKEINTRESOURCEA(103), "BINARY");
    ASSERT_NE(found, nullptr);
    const void* bytes = LockResource(LoadResource(self, found));
    // The size has to match first, since memcmp reads that many bytes from both sides.
    ASSERT_EQ(SizeofResource(self, found), expected.size());
    EXPECT_EQ(std::memcmp(bytes, expected.data(), expected.size()), 0);

    // An empty resource must still be found, with size 0, unlike a missing one.
    HRSRC empty = FindResourceA(self, MAKEINTRESOURCEA(104), "BINARY");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(SizeofResource(self, empty), 0u);
    HRSRC data = FindResourceA(self, MAKEINTRESOURCEA(7), RT_RCDATA);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(SizeofResource(self, data), expected.size());
}

TEST(EmbeddedFixture, AcceleratorTableLoads) {
    HACCEL table = LoadAcceleratorsA(nullptr, MAKEINTRESOURCEA(101));
    ASSERT_NE(table, nullptr);
    // Id 1 belongs to a string in the same script, so the lookup must respect the kind of
    // resource.
    EXPECT_EQ(LoadAcceleratorsA(nullptr, MAKEINTRESOURCEA(1)), nullptr);
}

TEST(EmbeddedFixture, StringTableLoads) {
    char text[64];
    // LoadStringA returns the length without the terminating zero.
    EXPECT_EQ(LoadStringA(nullptr, 1, text, sizeof text), 7);
    EXPECT_STREQ(text, "Alvenor");
    // Quotes, comma and percent sign must survive the escaping in the generated source.
    EXPECT_EQ(LoadStringA(nullptr, 2, text, sizeof text), 27);
    EXPECT_STREQ(text, "a \"quoted\" word, 100% plain");
    EXPECT_EQ(LoadStringA(nullptr, 3, text, sizeof text), 0);
}

}  // namespace
