// Test support: Wine with a prefix of our own in a temporary folder, made once per test
// program, quiet and without the Mono and Gecko installers; everything it starts is ended.
#pragma once

#include <map>
#include <string>

class WineSession {
  public:
    // Makes the prefix (wineboot); `error` says why when that fails.
    bool create(std::string& error);
    // Ends every Wine process of the prefix (wineserver -k) and removes the prefix.
    void destroy();
    // Ends the prefix's processes, waiting for them, so that the next program starts afresh
    // on its own X server.
    void stopProcesses() const;

    // Environment for a Wine program on the X server `display`.
    std::map<std::string, std::string> environment(const std::string& display) const;
    // The folder that is drive C: inside the prefix.
    std::string driveC() const { return prefix_ + "/drive_c"; }
    const std::string& wine() const { return wine_; }

  private:
    std::string prefix_;
    // What every program of the session runs with besides Wine's own settings.
    std::map<std::string, std::string> session_;
    std::string wine_;
    std::string wineserver_;
};

// The folder of the Windows build (ALVENOR_WINDOWS_BUILD), empty when not set.
std::string WindowsBuildFolder();
