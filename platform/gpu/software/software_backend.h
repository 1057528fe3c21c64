// The software GPU behind the backend interface: its worker threads and rasterizer, made once
// with the device.
#pragma once

#include <memory>

#include "platform/gpu/backend.h"

namespace gpu::software {

// A software GPU drawing with `threads` threads, the caller included.
std::unique_ptr<Backend> MakeSoftwareBackend(int threads);

}  // namespace gpu::software
