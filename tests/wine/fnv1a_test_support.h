// FNV-1a, 64 bits: how saver_resources.exe reports a picture or a file without printing it,
// and how the Wine test computes what it should report.
#pragma once

#include <cstddef>
#include <cstdint>

inline uint64_t Fnv1a(const void* data, size_t size) {
    uint64_t hash = 14695981039346656037ull;
    for (size_t i = 0; i < size; ++i) {
        hash ^= static_cast<const uint8_t*>(data)[i];
        hash *= 1099511628211ull;
    }
    return hash;
}
