// saver_resources.exe SCR: what Windows shows of a screen saver file, read as Windows' own
// shell reads it, through the Win32 API with the file loaded as data (its code never runs):
// the name the Screen Saver dialog lists (string 1), the version information Explorer's
// properties show, the icon at each size it holds, and the application manifest, parsed by
// the system's loader into an activation context. One "name: value" line each, on standard
// output; status 1 when the file cannot be loaded.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tests/wine/fnv1a_test_support.h"

namespace {

void ReportString(HMODULE module) {
    char text[256];
    const int length = LoadStringA(module, 1, text, sizeof text);
    std::printf("string 1: %s\n", length > 0 ? text : "(none)");
}

void ReportVersion(const char* path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    if (size == 0) {
        std::printf("version: (none)\n");
        return;
    }
    std::vector<char> block(size);
    if (!GetFileVersionInfoA(path, 0, size, block.data())) {
        std::printf("version: (unreadable)\n");
        return;
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length) &&
        length >= sizeof *fixed && fixed->dwSignature == VS_FFI_SIGNATURE) {
        const auto version = [](const char* what, DWORD high, DWORD low) {
            std::printf("%s: %u.%u.%u.%u\n", what, unsigned{HIWORD(high)}, unsigned{LOWORD(high)},
                        unsigned{HIWORD(low)}, unsigned{LOWORD(low)});
        };
        version("file version", fixed->dwFileVersionMS, fixed->dwFileVersionLS);
        version("product version", fixed->dwProductVersionMS, fixed->dwProductVersionLS);
        std::printf("file type: %s\n", fixed->dwFileType == VFT_APP ? "application" : "other");
        std::printf("file os: %s\n", fixed->dwFileOS == VOS_NT_WINDOWS32 ? "NT" : "other");
    }
    struct Translation {
        WORD language, codePage;
    }* translations = nullptr;
    if (!VerQueryValueA(block.data(), "\\VarFileInfo\\Translation",
                        reinterpret_cast<void**>(&translations), &length) ||
        length < sizeof *translations) {
        std::printf("translation: (none)\n");
        return;
    }
    std::printf("translation: %04x %04x\n", translations->language, translations->codePage);
    for (const char* name : {"FileDescription", "FileVersion", "InternalName", "OriginalFilename",
                             "ProductName", "ProductVersion"}) {
        char query[128];
        std::snprintf(query, sizeof query, "\\StringFileInfo\\%04x%04x\\%s", translations->language,
                      translations->codePage, name);
        char* value = nullptr;
        if (VerQueryValueA(block.data(), query, reinterpret_cast<void**>(&value), &length) &&
            length > 0)
            std::printf("%s: %s\n", name, value);
        else
            std::printf("%s: (none)\n", name);
    }
}

// The icon group's directory, as the shell picks an image from it: width, height and bits of
// each entry. Then each size loaded as the shell loads it, its pixels read back.
void ReportIcon(HMODULE module) {
    HRSRC group =
        FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(14));  // RT_GROUP_ICON
    const auto* directory =
        group ? static_cast<const uint8_t*>(LockResource(LoadResource(module, group))) : nullptr;
    if (!directory || SizeofResource(module, group) < 6) {
        std::printf("icon: (none)\n");
        return;
    }
    const unsigned count = directory[4] | directory[5] << 8;
    if (SizeofResource(module, group) < 6 + 14 * count) {
        std::printf("icon: (directory cut short)\n");
        return;
    }
    std::vector<int> sizes;
    std::printf("icon sizes:");
    for (unsigned i = 0; i < count; ++i) {
        const uint8_t* entry = directory + 6 + 14 * i;
        const int width = entry[0] ? entry[0] : 256, height = entry[1] ? entry[1] : 256;
        std::printf(" %dx%d/%d", width, height, entry[6] | entry[7] << 8);
        sizes.push_back(width);
    }
    std::printf("\n");
    HDC screen = GetDC(nullptr);
    for (int size : sizes) {
        HICON icon = static_cast<HICON>(
            LoadImageA(module, MAKEINTRESOURCEA(1), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
        ICONINFO info{};
        BITMAP bitmap{};
        if (!icon || !GetIconInfo(icon, &info) || !info.hbmColor ||
            !GetObjectA(info.hbmColor, sizeof bitmap, &bitmap)) {
            std::printf("icon %d: (not loaded)\n", size);
            if (icon) DestroyIcon(icon);
            continue;
        }
        BITMAPINFO request{};
        request.bmiHeader.biSize = sizeof request.bmiHeader;
        request.bmiHeader.biWidth = bitmap.bmWidth;
        request.bmiHeader.biHeight = -bitmap.bmHeight;  // top row first
        request.bmiHeader.biPlanes = 1;
        request.bmiHeader.biBitCount = 32;
        request.bmiHeader.biCompression = BI_RGB;
        std::vector<uint32_t> pixels(static_cast<size_t>(bitmap.bmWidth) * bitmap.bmHeight);
        const int rows = GetDIBits(screen, info.hbmColor, 0, bitmap.bmHeight, pixels.data(),
                                   &request, DIB_RGB_COLORS);
        std::set<uint32_t> colours(pixels.begin(), pixels.end());
        std::printf("icon %d: %ldx%ld, %d rows read, %zu colours, pixels %016llx\n", size,
                    bitmap.bmWidth, bitmap.bmHeight, rows, colours.size(),
                    static_cast<unsigned long long>(Fnv1a(pixels.data(), pixels.size() * 4)));
        DeleteObject(info.hbmColor);
        if (info.hbmMask) DeleteObject(info.hbmMask);
        DestroyIcon(icon);
    }
    ReleaseDC(nullptr, screen);
}

std::string Narrow(const wchar_t* text) {
    std::string out;
    for (; *text; ++text) out += *text < 128 ? static_cast<char>(*text) : '?';
    return out;
}

// The manifest as the loader reads it: parsed into an activation context, then asked for the
// display scaling settings and the Windows versions it names.
void ReportManifest(const char* path, HMODULE module) {
    HRSRC manifest = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
    if (!manifest) {
        std::printf("manifest: (none)\n");
        return;
    }
    std::printf("manifest: %lu bytes, %016llx\n", SizeofResource(module, manifest),
                static_cast<unsigned long long>(Fnv1a(LockResource(LoadResource(module, manifest)),
                                                      SizeofResource(module, manifest))));
    ACTCTXA request{};
    request.cbSize = sizeof request;
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = path;
    request.lpResourceName = MAKEINTRESOURCEA(1);
    HANDLE context = CreateActCtxA(&request);
    if (context == INVALID_HANDLE_VALUE) {
        std::printf("activation context: (refused, error %lu)\n", GetLastError());
        return;
    }
    const struct {
        const wchar_t* space;
        const wchar_t* name;
    } settings[] = {{L"http://schemas.microsoft.com/SMI/2005/WindowsSettings", L"dpiAware"},
                    {L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"dpiAwareness"}};
    for (const auto& setting : settings) {
        wchar_t value[128] = L"";
        SIZE_T written = 0;
        const bool found =
            QueryActCtxSettingsW(0, context, setting.space, setting.name, value, 128, &written);
        std::printf("%s: %s\n", Narrow(setting.name).c_str(),
                    found ? Narrow(value).c_str() : "(none)");
    }
    // The compatibility elements: a count, then per element a GUID and its kind (and, since
    // Windows 10, the highest version tested, which makes each element 32 bytes, not 20).
    std::vector<uint8_t> buffer(4096);
    SIZE_T written = 0;
    if (QueryActCtxW(0, context, nullptr, 6 /* CompatibilityInformationInActivationContext */,
                     buffer.data(), buffer.size(), &written) &&
        written >= 4) {
        const DWORD count = *reinterpret_cast<const DWORD*>(buffer.data());
        const size_t first = written == 8 + 32 * count ? 8 : 4;
        const size_t stride = first == 8 ? 32 : 20;
        std::printf("supported os:");
        for (DWORD i = 0; i < count && first + stride * (i + 1) <= written; ++i) {
            GUID id;
            std::memcpy(&id, buffer.data() + first + stride * i, sizeof id);
            std::printf(" {%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", id.Data1, id.Data2,
                        id.Data3, id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4],
                        id.Data4[5], id.Data4[6], id.Data4[7]);
        }
        std::printf("\n");
    } else {
        std::printf("supported os: (not answered, error %lu)\n", GetLastError());
    }
    ReleaseActCtx(context);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: saver_resources.exe SCR\n");
        return 2;
    }
    HMODULE module =
        LoadLibraryExA(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module) {
        std::fprintf(stderr, "saver_resources: cannot load %s as data (error %lu)\n", argv[1],
                     GetLastError());
        return 1;
    }
    ReportString(module);
    ReportVersion(argv[1]);
    ReportIcon(module);
    ReportManifest(argv[1], module);
    FreeLibrary(module);
    return 0;
}
