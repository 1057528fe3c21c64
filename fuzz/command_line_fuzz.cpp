// The command line on its way in: arguments (the input split at zero bytes, as main receives
// them) read for the Linux program's own options, the rest joined into the line Windows would
// pass, and the saver's WinMain deciding its mode.
// WinMain's start-up stages are stand-ins here (command_line_stages.cpp) that record their
// calls, so every input costs microseconds and the decision can be checked: configure and
// preview touch nothing, every other line runs the whole chain once, in order.
#include <windows.h>

#include <string>
#include <vector>

#include "fuzz/command_line_stages.h"
#include "fuzz/fuzz_target.h"
#include "platform/win32/linux_options.h"
#include "platform/win32/process_entry.h"

namespace {

std::vector<std::string> SplitAtZeros(const uint8_t* data, size_t size) {
    std::vector<std::string> arguments;
    std::string current;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            arguments.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    if (!current.empty() || arguments.empty()) arguments.push_back(current);
    return arguments;
}

// The Linux options are read once; what they leave is the Windows command line. False when
// they are refused (with a reason).
bool ReadOptions(const std::vector<std::string>& arguments, const char* xscreensaverWindow,
                 winsim::LinuxOptions& options) {
    std::string error;
    if (!winsim::ReadLinuxOptions(arguments, xscreensaverWindow, options, error)) {
        if (error.empty()) FuzzFailure("refused options without a reason");
        return false;
    }
    const display::HostWindow& host = options.host;
    if (host.kind == display::HostWindow::Kind::Id && (host.id == 0 || host.id > 0x1FFFFFFFu))
        FuzzFailure("a window id outside X's range accepted");
    if (options.windowsArguments.size() > arguments.size())
        FuzzFailure("the Windows command line gained arguments");
    return true;
}

// WinMain may upper-case letters and cut the line into tokens, nothing else.
void CheckOnlyTokenised(const std::string& before, const std::vector<char>& after) {
    for (size_t i = 0; i < before.size(); ++i) {
        const char was = before[i], now = after[i];
        const bool same = now == was;
        const bool upperCased = was >= 'a' && was <= 'z' && now == was - 'a' + 'A';
        const bool cut = (was == ' ' || was == ':') && now == '\0';
        if (!same && !upperCased && !cut)
            FuzzFailure("WinMain changed its command line beyond tokenising");
    }
    if (after[before.size()] != '\0') FuzzFailure("WinMain moved the end of its command line");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> arguments = SplitAtZeros(data, size);
    winsim::LinuxOptions options;
    ReadOptions(arguments, arguments.front().c_str(), options);
    if (!ReadOptions(arguments, nullptr, options) ||
        options.request != winsim::LinuxOptions::Request::Run)
        return 0;
    const std::vector<std::string>& windows = options.windowsArguments;
    const std::string line = winsim::JoinCommandLine(windows);
    size_t expectedLength = windows.empty() ? 0 : windows.size() - 1;
    for (const std::string& argument : windows) expectedLength += argument.size();
    if (line.size() != expectedLength) FuzzFailure("the joined command line lost or gained bytes");

    // Exactly as long as the line and its terminator, so a write past the end is caught.
    std::vector<char> commandLine(line.begin(), line.end());
    commandLine.push_back('\0');
    ResetStageLog();
    const int result =
        WinMain(GetModuleHandleA(nullptr), nullptr, commandLine.data(), SW_SHOWDEFAULT);
    CheckOnlyTokenised(line, commandLine);
    const std::string stages = StageLog();
    if (result == 1) {
        if (!stages.empty()) FuzzFailure("configure or preview touched the start-up chain");
    } else if (result != kRunFramesResult || stages != kWholeChain) {
        FuzzFailure("a run did not go through the whole start-up chain and tear-down in order");
    }
    return 0;
}
