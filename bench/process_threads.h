// This process's threads as the system lists them (/proc/self/task): how many there are, and
// how many of them are Mesa's llvmpipe rasterizer threads, which stand in for a GPU.
#pragma once

namespace bench {

int ProcessThreadCount();

// Threads whose name starts with "llvmpipe-", the name Mesa gives its rasterizer threads.
int LlvmpipeThreadCount();

}  // namespace bench
