#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>

#include "platform/win32/embedded_resources.h"

namespace winsim {
namespace {

const unsigned char kVertex[] = "float4 main() : POSITION { return 0; }\r\n";
const unsigned char kEmpty[1] = {0};
const EmbeddedResource kResources[] = {
    {103, 0, "BINARY", kVertex, sizeof kVertex - 1},
    {104, 0, "BINARY", kEmpty, 0},
    {7, 10, nullptr, kVertex, 5},
};
const EmbeddedResourceSet kSet{kResources, 3, nullptr, 0};

TEST(EmbeddedResources, ResourceCallsReturnTheEmbeddedBytes) {
    EmbeddedResourceRegistration registration(kSet);
    HMODULE self = GetModuleHandleA(nullptr);
    for (LPCSTR type : {"BINARY", "binary"}) {
        HRSRC found = FindResourceA(self, MAKEINTRESOURCEA(103), type);
        ASSERT_NE(found, nullptr);
        HGLOBAL loaded = LoadResource(self, found);
        ASSERT_NE(loaded, nullptr);
        const void* bytes = LockResource(loaded);
        ASSERT_EQ(SizeofResource(self, found), sizeof kVertex - 1);
        EXPECT_EQ(std::memcmp(bytes, kVertex, sizeof kVertex - 1), 0);
    }
    HRSRC byString = FindResourceA(nullptr, "#103", "BINARY");
    EXPECT_EQ(byString, FindResourceA(nullptr, MAKEINTRESOURCEA(103), "BINARY"));
    HRSRC empty = FindResourceA(nullptr, MAKEINTRESOURCEA(104), "BINARY");
    ASSERT_NE(empty, nullptr);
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
        SetLastError(0);
        EXPECT_EQ(FindResourceA(c.module, c.name, c.type), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    int notAResource = 0;
    EXPECT_EQ(LoadResource(nullptr, reinterpret_cast<HRSRC>(&notAResource)), nullptr);
    EXPECT_EQ(SizeofResource(nullptr, reinterpret_cast<HRSRC>(&notAResource)), 0u);
}

TEST(EmbeddedResources, ResourcesGoWithTheirRegistration) {
    {
        EmbeddedResourceRegistration registration(kSet);
        EXPECT_NE(FindResourceA(nullptr, MAKEINTRESOURCEA(103), "BINARY"), nullptr);
    }
    EXPECT_EQ(FindResourceA(nullptr, MAKEINTRESOURCEA(103), "BINARY"), nullptr);
}

}  // namespace
}  // namespace winsim
