// Test support: shared libraries hidden from a program the test starts, as on a machine where
// they are not installed.
//
// The folder holds an empty file under each hidden name and goes first on the program's
// LD_LIBRARY_PATH. The loader searches that path before its cache and the system's folders,
// and a file it finds there that is no library is an error that ends the search, not a file
// skipped: every dlopen of a hidden name fails, whoever asks (the toolkit, libepoxy, our own
// code), while every other library is found where it always is. Nothing of the machine is
// changed, and no preloaded code runs in the program.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/testing/background_process.h"

class HiddenLibraries {
  public:
    explicit HiddenLibraries(std::vector<std::string> names)
        : folder_(MakeTemporaryDirectory()), names_(std::move(names)) {
        for (const std::string& name : names_) std::ofstream(folder_ + "/" + name);
    }
    ~HiddenLibraries() {
        for (const std::string& name : names_) unlink((folder_ + "/" + name).c_str());
        rmdir(folder_.c_str());
    }
    HiddenLibraries(const HiddenLibraries&) = delete;
    HiddenLibraries& operator=(const HiddenLibraries&) = delete;

    // The program's LD_LIBRARY_PATH: the folder, then this program's own path.
    std::string searchPath() const {
        const char* own = std::getenv("LD_LIBRARY_PATH");
        return own && *own ? folder_ + ":" + own : folder_;
    }

  private:
    std::string folder_;
    std::vector<std::string> names_;
};
