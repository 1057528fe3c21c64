/*
 * Checks the Windows resource and string calls against small tables built into the test. An
 * EmbeddedResourceRegistration makes a table visible to FindResourceA, LoadResource,
 * SizeofResource and LoadStringA for as long as it lives, so each test registers its own and
 * leaves nothing for the next. Both the bytes found and the error codes of failed lookups are
 * compared.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "platform/win32/embedded_resources.h"

namespace winsim {
namespace {

const unsigned char kVertex[] = "float4 main() : POSITION { return 0; }\r\n";
const unsigned char kEmpty[1] = {0};
// The size leaves out the terminator of the literal. Number 7 is filed under the numeric type 10,
// which is RT_RCDATA, and has no type name.
const EmbeddedResource kResources[] = {
    {103, 0, "BINARY", kVertex, sizeof kVertex - 1},
    {104, 0, "BINARY", kEmpty, 0},
    {7, 10, nullptr, kVertex, 5},
};
const EmbeddedResourceSet kSet{kResources, 3, nullptr, 0};

TEST(EmbeddedResources, ResourceCallsReturnTheEmbeddedBytes) {
    EmbeddedResourceRegistration registration(kSet);
    HMODULE self = GetModuleHandleA(nullptr);
    // Type names match whatever their case.
    for (LPCSTR type : {"BINARY", "binary"}) {
        HRSRC found = FindResourceA(self, MAKEINTRESOURCEA(103), type);
        ASSERT_NE(found, nullptr);
        HGLOBAL loaded = LoadResource(self, found);
        ASSERT_NE(loaded, nullptr);
        const void* bytes = LockResource(loaded);
        ASSERT_EQ(SizeofResource(self, found), sizeof kVertex - 1);
        EXPECT_EQ(std::memcmp(bytes, kVertex, sizeof kVertex - 1), 0);
    }
    // "#103" is the text form of the integer name 103 and must give the very same handle.
    HRSRC byString = FindResourceA(nullptr, "#103", "BINARY");
    EXPECT_EQ(byString, FindResourceA(nullptr, MAKEINTRESOURCEA(103), "BINARY"));
    HRSRC empty = FindResourceA(nullptr, MAKEINTRESOURCEA(104), "BINARY");
    ASSERT_NE(empty, nullptr);
    // An empty resource is still found: its pointer is not null and only the size says there is
    // nothing to read.
    EXPECT_NE(LockResource(LoadResource(nullptr, empty)), nullptr);
    EXPECT_EQ(SizeofResource(nullptr, empty), 0u);
    EXPECT_NE(FindResourceA(nullptr, MAKEINTRESOURCEA(7), RT_RCDATA), nullptr);
}

TEST(EmbeddedResources, MissingResourcesFailTheDocumentedWay) {
    EmbeddedResourceRegistration registration(kSet);
    struct Case {
        HMODULE module;
        LPCSTR name;
        LPCSTR type;
        DWORD error;
    };
    // The type is judged apart from the name: "TEXT" is nowhere in the table, so the type is
    // missing, while RT_RCDATA exists for 7, so asking it for 103 is a missing name.
    const Case cases[] = {
        {nullptr, MAKEINTRESOURCEA(105), "BINARY", ERROR_RESOURCE_NAME_NOT_FOUND},
        {nullptr, MAKEINTRESOURCEA(103), "TEXT", ERROR_RESOURCE_TYPE_NOT_FOUND},
        {nullptr, MAKEINTRESOURCEA(103), RT_RCDATA, ERROR_RESOURCE_NAME_NOT_FOUND},
        {nullptr, "#10x3", "BINARY", ERROR_RESOURCE_NAME_NOT_FOUND},
        {nullptr, nullptr, "BINARY", ERROR_INVALID_PARAMETER},
        {reinterpret_cast<HMODULE>(0x1234), MAKEINTRESOURCEA(103), "BINARY",
         ERROR_RESOURCE_DATA_NOT_FOUND},
    };
    for (const Case& c : cases) {
        // Cleared so that an error left by the previous case cannot pass for this one.
        SetLastError(0);
        EXPECT_EQ(FindResourceA(c.module, c.name, c.type), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // A handle that points at no table entry must be turned down, not read through.
    int notAResource = 0;
    EXPECT_EQ(LoadResource(nullptr, reinterpret_cast<HRSRC>(&notAResource)), nullptr);
    EXPECT_EQ(SizeofResource(nullptr, reinterpret_cast<HRSRC>(&notAResource)), 0u);
}

const EmbeddedString kStrings[] = {{1, "Alvenor", 7}, {9, "", 0}};
const EmbeddedResourceSet kStringSet{nullptr, 0, nullptr, 0, kStrings, 2};

TEST(EmbeddedResources, LoadStringCopiesCutsToTheBufferAndTerminates) {
    EmbeddedResourceRegistration registration(kStringSet);
    struct Case {
        HINSTANCE module;
        UINT id;
        int room;
        int length;
        const char* text;
    };
    // The room counts the terminator: 8 just holds the 7 letters of "Alvenor", and 4 cuts it to
    // "Alv". An unknown id gives length 0 and an empty text.
    const Case cases[] = {
        {nullptr, 1, 16, 7, "Alvenor"}, {GetModuleHandleA(nullptr), 1, 8, 7, "Alvenor"},
        {nullptr, 1, 4, 3, "Alv"},      {nullptr, 1, 1, 0, ""},
        {nullptr, 9, 16, 0, ""},        {nullptr, 2, 16, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " into " + std::to_string(c.room));
        // One byte more than the largest room, 16, so that the guard byte at buffer[room] is
        // always inside the array.
        char buffer[17];
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(LoadStringA(c.module, c.id, buffer, c.room), c.length);
        EXPECT_STREQ(buffer, c.text);
        EXPECT_EQ(buffer[c.room], 'x');  // nothing written past the room given
    }
    SetLastError(0);
    EXPECT_EQ(LoadStringA(nullptr, 2, nullptr, 16), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    char untouched[4] = "abc";
    // With no room, or with an unknown module, the buffer is not even terminated.
    EXPECT_EQ(LoadStringA(nullptr, 1, untouched, 0), 0);
    EXPECT_EQ(LoadStringA(reinterpret_cast<HINSTANCE>(0x1234), 1, untouched, 4), 0);
    EXPECT_STREQ(untouched, "abc");
}

TEST(EmbeddedResources, ResourcesGoWithTheirRegistration) {
    {
        // The inner scope ends the registration before the second lookup.
        EmbeddedResourceRegistration registration(kSet);
        EXPECT_NE(FindResourceA(nullptr, MAKEINTRESOURCEA(103), "BINARY"), nullptr);
    }
    EXPECT_EQ(FindResourceA(nullptr, MAKEINTRESOURCEA(103), "BINARY"), nullptr);
}

}  // namespace
}  // namespace winsim
