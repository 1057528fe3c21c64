// The whole-saver desktop tests run with the GPU the saver chooses, and the ones that matter
// to presentation run once more with WINSIM_GPU=opengl in the environment (tests/desktop's
// CMakeLists.txt): the picture must then come from OpenGL drawing into the saver's windows
// itself, not from frames read back and shown from memory.
#pragma once

#include <dlfcn.h>

#include <cstdlib>
#include <string>

namespace testing_x {

inline bool OpenGlAsked() {
    const char* choice = std::getenv("WINSIM_GPU");
    return choice && std::string(choice) == "opengl";
}

// Where the machine has no OpenGL at all, the OpenGL run of a test is skipped.
inline bool OpenGlLibraryPresent() {
    void* library = dlopen("libGL.so.1", RTLD_LAZY | RTLD_LOCAL);
    if (library) dlclose(library);
    return library != nullptr;
}

// The saver's environment: its report of the GPU's choices, under OpenGL.
inline std::string GpuReportSetting() {
    return OpenGlAsked() ? "1" : "";
}

// What the saver says (under the report) when OpenGL shows its frames on a monitor's window
// itself, after the monitor's number.
inline constexpr char kOpenGlShowsItsFrames[] = " shows OpenGL's frames by a buffer swap";

// How many monitors `standardError` says show OpenGL's frames themselves.
inline int MonitorsShowingOpenGl(const std::string& standardError) {
    int count = 0;
    for (size_t at = standardError.find(kOpenGlShowsItsFrames); at != std::string::npos;
         at = standardError.find(kOpenGlShowsItsFrames, at + 1))
        ++count;
    return count;
}

}  // namespace testing_x
