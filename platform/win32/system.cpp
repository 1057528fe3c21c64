// Kernel services: the last-error code, the program's module, sleeping, the tick count.
#include "platform/win32/system.h"

#include <cctype>
#include <chrono>
#include <thread>

#include "platform/hooks.h"

namespace winsim {
namespace {
thread_local DWORD gLastError = ERROR_SUCCESS;
struct ModuleTag {
    int unused;
} gProgramModule;
}  // namespace

HINSTANCE ProgramModule() {
    return reinterpret_cast<HINSTANCE>(&gProgramModule);
}

bool SameName(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) !=
            std::tolower(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

DWORD TickCount() {
    using namespace std::chrono;
    return static_cast<DWORD>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace winsim

DWORD WINAPI GetLastError(void) {
    return winsim::gLastError;
}

void WINAPI SetLastError(DWORD errorCode) {
    winsim::gLastError = errorCode;
}

HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName) {
    if (lpModuleName == nullptr) return winsim::ProgramModule();
    // Only the program itself is loaded; there are no DLLs to find.
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

void WINAPI Sleep(DWORD dwMilliseconds) {
    hooks::NoteCall("Sleep");
    std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}
