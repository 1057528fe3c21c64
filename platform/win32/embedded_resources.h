// The resources built into the program: the build's resource tool (tools/rc_embed) turns the
// resource script into a source file that defines the tables below and registers them with
// one static EmbeddedResourceRegistration. FindResourceA, LoadAcceleratorsA and LoadStringA
// read them.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace winsim {

struct EmbeddedResource {
    uint16_t id;                // integer identifier
    uint16_t typeId;            // integer type (10 for RCDATA), 0 when the type has a name
    const char* typeName;       // upper-case type name ("BINARY"), null for integer types
    const unsigned char* data;  // never null, also for an empty resource
    size_t size;
};

struct EmbeddedAcceleratorTable {
    uint16_t id;
    const ACCEL* entries;
    size_t count;
};

struct EmbeddedString {
    uint16_t id;
    const char* text;  // zero-terminated
    size_t length;
};

struct EmbeddedResourceSet {
    const EmbeddedResource* resources;
    size_t resourceCount;
    const EmbeddedAcceleratorTable* acceleratorTables;
    size_t acceleratorTableCount;
    const EmbeddedString* strings = nullptr;
    size_t stringCount = 0;
};

// Makes a set of resources the program's own while the object lives. The set must outlive
// it. Sets registered later are searched first (a test's fixture over the program's own).
class EmbeddedResourceRegistration {
  public:
    explicit EmbeddedResourceRegistration(const EmbeddedResourceSet& set);
    ~EmbeddedResourceRegistration();
    EmbeddedResourceRegistration(const EmbeddedResourceRegistration&) = delete;
    EmbeddedResourceRegistration& operator=(const EmbeddedResourceRegistration&) = delete;

  private:
    const EmbeddedResourceSet* set_;
};

// Name and type as FindResourceA takes them: MAKEINTRESOURCE numbers, "#123" strings, or
// type names (compared without regard to case).
const EmbeddedResource* FindEmbeddedResource(LPCSTR name, LPCSTR type, DWORD& error);
bool IsEmbeddedResource(const void* resource);
const EmbeddedAcceleratorTable* FindEmbeddedAcceleratorTable(LPCSTR name);
bool IsEmbeddedAcceleratorTable(const void* table);
const EmbeddedString* FindEmbeddedString(UINT id);

}  // namespace winsim
