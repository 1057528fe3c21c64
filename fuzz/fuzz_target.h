// The entry point every fuzz target defines. libFuzzer calls it in the fuzzing build; in the
// ordinary builds replay_main.cpp calls it once for each stored input.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// Stops the run with a message when a target finds a broken promise (not a mere rejection of
// bad input): abort() makes libFuzzer keep the input and the replay fail.
[[noreturn]] void FuzzFailure(const char* what);
