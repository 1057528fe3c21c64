// How many threads a new device rasterizes and shades with (benchmarks compare one core with
// all of them). 0, the default, means one per core, at most 8.
#pragma once

namespace d3d9 {

void SetDeviceThreadCount(int threads);
int DeviceThreadCount();

}  // namespace d3d9
