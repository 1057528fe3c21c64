// The registry of built-in resource sets and the resource services that read it.
#include "platform/win32/embedded_resources.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/hooks.h"
#include "platform/win32/system.h"

namespace winsim {
namespace {

// Keeps the list of resource sets built into the program and answers the Win32 resource calls from
// it. Registration objects add and remove pointers to sets, and the finders walk those sets under
// the registry's mutex, newest first, and return pointers into the sets' own tables. The handles
// given to callers are those same addresses, so LoadResource and SizeofResource first look a
// handle up among the registered entries before they read through it. Nothing is copied except
// string text, so a result lasts only as long as its set.
struct Registry {
    std::mutex mutex;
    std::vector<const EmbeddedResourceSet*> sets;  // newest last
};

Registry& TheRegistry() {
    // It is never deleted, so registrations destroyed at program exit still find a live registry.
    static Registry* registry = new Registry;  // generated files register during static start-up
    return *registry;
}

// An identifier as the resource calls take it: a MAKEINTRESOURCE number or "#number";
// -1 for anything else.
int IdentifierNumber(LPCSTR name) {
    // This test comes first because such a "pointer" is a small number and must not be read as
    // text; null counts as number 0.
    if (IS_INTRESOURCE(name)) return static_cast<int>(reinterpret_cast<ULONG_PTR>(name));
    if (name[0] != '#') return -1;
    int value = -1;
    const char* end = name + std::strlen(name);
    auto [ptr, ec] = std::from_chars(name + 1, end, value);
    // The whole rest of the string must be digits within 16 bits: "#123" gives 123, while "#",
    // "#12x", "#-5" and "#70000" all give -1.
    return ec == std::errc() && ptr == end && value >= 0 && value <= 0xFFFF ? value : -1;
}

// Numbers match only entries without a type name, so the typeId 0 of a named type is never taken
// for a match. Both 10 and "#10" find an entry whose typeId is 10.
bool TypeMatches(const EmbeddedResource& resource, LPCSTR type) {
    const int number = IdentifierNumber(type);
    if (number >= 0) return resource.typeName == nullptr && resource.typeId == number;
    return resource.typeName != nullptr && SameName(resource.typeName, type);
}

}  // namespace

EmbeddedResourceRegistration::EmbeddedResourceRegistration(const EmbeddedResourceSet& set)
    : set_(&set) {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    registry.sets.push_back(set_);
}

EmbeddedResourceRegistration::~EmbeddedResourceRegistration() {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    std::erase(registry.sets, set_);
}

// Writes `error` only on failure. It tells a type that no set holds from a known type without that
// name; a textual name such as "LOGO" has id -1 and so ends in one of these two errors.
const EmbeddedResource* FindEmbeddedResource(LPCSTR name, LPCSTR type, DWORD& error) {
    const int id = IdentifierNumber(name);
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    bool typeSeen = false;
    for (auto set = registry.sets.rbegin(); set != registry.sets.rend(); ++set) {
        for (size_t i = 0; i < (*set)->resourceCount; ++i) {
            const EmbeddedResource& resource = (*set)->resources[i];
            if (!TypeMatches(resource, type)) continue;
            typeSeen = true;
            if (id >= 0 && resource.id == id) return &resource;
        }
    }
    error = typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND;
    return nullptr;
}

// Compares addresses only and never reads through the argument, so null or a foreign handle just
// gives false, as does an entry whose set has been unregistered.
bool IsEmbeddedResource(const void* resource) {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    for (const EmbeddedResourceSet* set : registry.sets)
        for (size_t i = 0; i < set->resourceCount; ++i)
            if (&set->resources[i] == resource) return true;
    return false;
}

const EmbeddedAcceleratorTable* FindEmbeddedAcceleratorTable(LPCSTR name) {
    const int id = IdentifierNumber(name);
    if (id < 0) return nullptr;
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    for (auto set = registry.sets.rbegin(); set != registry.sets.rend(); ++set)
        for (size_t i = 0; i < (*set)->acceleratorTableCount; ++i)
            if ((*set)->acceleratorTables[i].id == id) return &(*set)->acceleratorTables[i];
    return nullptr;
}

bool IsEmbeddedAcceleratorTable(const void* table) {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    for (const EmbeddedResourceSet* set : registry.sets)
        for (size_t i = 0; i < set->acceleratorTableCount; ++i)
            if (&set->acceleratorTables[i] == table) return true;
    return false;
}

// Table ids are 16 bits wide, so an id above 0xFFFF finds nothing.
const EmbeddedString* FindEmbeddedString(UINT id) {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    for (auto set = registry.sets.rbegin(); set != registry.sets.rend(); ++set)
        for (size_t i = 0; i < (*set)->stringCount; ++i)
            if ((*set)->strings[i].id == id) return &(*set)->strings[i];
    return nullptr;
}

}  // namespace winsim

using namespace winsim;

namespace {
// Only the program's own module holds resources.
bool OwnModule(HMODULE module) {
    return module == nullptr || module == ProgramModule();
}
}  // namespace

HRSRC WINAPI FindResourceA(HMODULE hModule, LPCSTR lpName, LPCSTR lpType) {
    hooks::NoteCall("FindResourceA");
    if (!OwnModule(hModule)) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    // Null would otherwise pass as the number 0 in IdentifierNumber.
    if (!lpName || !lpType) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    DWORD error = ERROR_SUCCESS;
    const EmbeddedResource* resource = FindEmbeddedResource(lpName, lpType, error);
    if (!resource) {
        SetLastError(error);
        return nullptr;
    }
    return reinterpret_cast<HRSRC>(const_cast<EmbeddedResource*>(resource));
}

HGLOBAL WINAPI LoadResource(HMODULE hModule, HRSRC hResInfo) {
    hooks::NoteCall("LoadResource");
    if (!OwnModule(hModule) || !IsEmbeddedResource(hResInfo)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // The handle is the address of the table's own bytes, so the caller gets no copy and owns
    // nothing.
    return const_cast<unsigned char*>(reinterpret_cast<const EmbeddedResource*>(hResInfo)->data);
}

LPVOID WINAPI LockResource(HGLOBAL hResData) {
    hooks::NoteCall("LockResource");
    // Loaded resources are already in memory: the handle is the address of the bytes.
    return hResData;
}

DWORD WINAPI SizeofResource(HMODULE hModule, HRSRC hResInfo) {
    hooks::NoteCall("SizeofResource");
    if (!OwnModule(hModule) || !IsEmbeddedResource(hResInfo)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // An empty resource also gives 0, but without setting an error.
    return static_cast<DWORD>(reinterpret_cast<const EmbeddedResource*>(hResInfo)->size);
}

int WINAPI LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax) {
    hooks::NoteCall("LoadStringA");
    if (!OwnModule(hInstance)) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return 0;
    }
    // A size of 0 must stop here, since the unsigned subtraction below would wrap to a huge
    // length.
    if (!lpBuffer || cchBufferMax <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const EmbeddedString* found = FindEmbeddedString(uID);
    if (!found) {
        lpBuffer[0] = '\0';
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    // As on Windows, a string longer than the buffer is cut to fit, and always terminated.
    const size_t copied = std::min(found->length, static_cast<size_t>(cchBufferMax) - 1);
    // With 10 characters and a 4-byte buffer, 3 are copied, the terminator goes to index 3 and 3
    // is returned.
    std::memcpy(lpBuffer, found->text, copied);
    lpBuffer[copied] = '\0';
    return static_cast<int>(copied);
}
