// A surface's memory and which copy of its contents is current. The device keeps every
// surface's contents in memory; a backend that draws in memory of its own (a GPU's) keeps a
// copy there as well, and this record says which copy is current, so that each is brought
// up to date only when it is used: the backend uploads memory that is ahead before it draws
// with it, and the device asks for a read-back before it touches memory that is behind.
#pragma once

#include <cstdint>

namespace gpu {

struct SurfaceStorage {
    uint32_t* pixels = nullptr;  // colour surfaces: 0xAARRGGBB words
    float* depth = nullptr;      // depth surfaces: one float per pixel in [0, 1]
    int width = 0;
    int height = 0;
    int pitch = 0;        // in elements
    bool opaque = false;  // X8R8G8B8: alpha is always 0xFF
    enum class Current : uint8_t { Memory, Backend, Both };
    Current current = Current::Memory;
    void* backendCopy = nullptr;  // the backend's own record of its copy, if it keeps one
};

}  // namespace gpu
