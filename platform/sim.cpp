// Fault injection, call counts, adapter capabilities and live-object counts of the simulated
// machine, with their WINSIM_FAIL and WINSIM_CAPS environment controls.
#include "platform/sim.h"

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "platform/sim_internal.h"

namespace sim {
namespace {

// Keeps the simulated machine's process-wide state: which named calls are set to fail, how often
// each was noted, the events, the reported capabilities and the live-object count. State() builds
// the one FaultState on first use and fills it from the environment; the functions that use it
// afterwards hold its mutex. ShouldFail counts a call before it looks the name up. A malformed
// variable ends the process through RefuseSetting. ResetMachine clears faults, counts and events,
// restores default capabilities and then runs the registered resets.
struct FaultState {
    std::mutex mutex;
    std::set<std::string, std::less<>> failing;
    std::map<std::string, int, std::less<>> counts;
    Capabilities caps;
    std::vector<std::string> events;
};

// Keeps empty parts so that the caller can refuse them: "a,b" gives "a" and "b", while "a," gives
// "a" and an empty part. The loop's <= lets that last part through; with < a trailing comma would
// go unnoticed.
std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        parts.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return parts;
}

// The calls the stand-in can be told to fail, by the names WINSIM_FAIL takes: a name outside
// this list is a typo that would otherwise run the program with nothing failing.
constexpr std::string_view kFailableCalls[] = {
    "RegisterClassExA",
    "CreateWindowExA",
    "Direct3DCreate9",
    "GetDeviceCaps",
    "GetAdapterDisplayMode",
    "CreateDevice",
    "CreateVertexDeclaration",
    "D3DXCompileShader",
    "CreateTexture",
    "GetSurfaceLevel",
    "D3DXLoadSurfaceFromMemory",
    "CreateVertexBuffer",
    "Lock",
    "IndexBuffer::Lock",
    "BeginScene",
};

bool IsFailableCall(std::string_view name) {
    for (std::string_view known : kFailableCalls)
        if (name == known) return true;
    return false;
}

// "2.0" -> 0x0200, "1.1" -> 0x0101; -1 on anything else.
int ParseShaderVersion(const std::string& text) {
    // The length test comes first, so the indexing stays in range. "3.0" gives 0x0300, while "4.0"
    // and "2.10" are refused.
    if (text.size() != 3 || text[1] != '.' || text[0] < '0' || text[0] > '3' || text[2] < '0' ||
        text[2] > '9')
        return -1;
    return ((text[0] - '0') << 8) | (text[2] - '0');
}

void LoadEnvironment(FaultState& state) {
    if (const char* fail = std::getenv("WINSIM_FAIL")) {
        for (const std::string& name : SplitList(fail)) {
            if (name.empty())
                detail::RefuseSetting("WINSIM_FAIL", fail,
                                      "expected Name[,Name...] with no empty name");
            if (!IsFailableCall(name))
                detail::RefuseSetting("WINSIM_FAIL", fail,
                                      "no call named '" + detail::EchoedValue(name) +
                                          "' can be made to fail (see the README's list)");
            state.failing.insert(name);
        }
    }
    if (const char* caps = std::getenv("WINSIM_CAPS")) {
        for (const std::string& item : SplitList(caps)) {
            size_t eq = item.find('=');
            std::string key = item.substr(0, eq);
            // Without an '=' the key is the whole item and the version is -1, so "vs" alone is
            // refused just like "vs=9". A repeated key is accepted and the later one wins.
            int version = eq == std::string::npos ? -1 : ParseShaderVersion(item.substr(eq + 1));
            if (version < 0 || (key != "vs" && key != "ps"))
                detail::RefuseSetting("WINSIM_CAPS", caps,
                                      "expected vs=M.N and/or ps=M.N, for example vs=1.1,ps=2.0");
            // The high half marks the shader kind as in Direct3D version tokens: vs=1.1 becomes
            // 0xFFFE0101 and ps=2.0 becomes 0xFFFF0200.
            if (key == "vs")
                state.caps.vertexShaderVersion = 0xFFFE0000u | static_cast<uint32_t>(version);
            else
                state.caps.pixelShaderVersion = 0xFFFF0000u | static_cast<uint32_t>(version);
        }
    }
}

// The static's initialiser runs once even when threads race to it, so LoadEnvironment needs no
// lock. The object is never deleted, so code that runs during static destruction can still use it.
FaultState& State() {
    static FaultState* state = [] {
        auto* s = new FaultState;
        LoadEnvironment(*s);
        return s;
    }();
    return *state;
}

std::atomic<int> gLiveObjects{0};

// A function-local static, because RegisterReset may be called from another file's static
// initialiser before this file's globals are constructed.
std::vector<std::function<void()>>& Resets() {
    static auto* resets = new std::vector<std::function<void()>>;
    return *resets;
}

}  // namespace

void SetFailing(std::string_view callName, bool failing) {
    FaultState& s = State();
    std::lock_guard lock(s.mutex);
    if (failing)
        s.failing.emplace(callName);
    else if (auto it = s.failing.find(callName); it != s.failing.end())
        s.failing.erase(it);
}

bool ShouldFail(std::string_view callName) {
    // Must come before the lock: NoteCall takes the same mutex, which is not recursive.
    NoteCall(callName);
    FaultState& s = State();
    std::lock_guard lock(s.mutex);
    return s.failing.find(callName) != s.failing.end();
}

void NoteCall(std::string_view callName) {
    FaultState& s = State();
    std::lock_guard lock(s.mutex);
    auto count = s.counts.find(callName);
    if (count == s.counts.end()) count = s.counts.emplace(std::string(callName), 0).first;
    ++count->second;
}

void NoteEvent(std::string_view event) {
    FaultState& s = State();
    std::lock_guard lock(s.mutex);
    s.events.emplace_back(event);
}

std::vector<std::string> Events() {
    FaultState& s = State();
    std::lock_guard lock(s.mutex);
    return s.events;
}

void ClearEvents() {
    FaultState& s = State();
    std::lock_guard lock(s.mutex);
    s.events.clear();
}

int CallCount(std::string_view callName) {
    FaultState& s = State();
    std::lock_guard lock(s.mutex);
    auto it = s.counts.find(callName);
    return it == s.counts.end() ? 0 : it->second;
}

// Also drops the names WINSIM_FAIL seeded, as the environment is not read into the state again.
// Capabilities are left as they are.
void ResetFaultsAndCounts() {
    FaultState& s = State();
    std::lock_guard lock(s.mutex);
    s.failing.clear();
    s.counts.clear();
    s.events.clear();
}

Capabilities GetCapabilities() {
    FaultState& s = State();
    std::lock_guard lock(s.mutex);
    return s.caps;
}

void SetCapabilities(const Capabilities& caps) {
    FaultState& s = State();
    std::lock_guard lock(s.mutex);
    s.caps = caps;
}

// Gives 0 when the variable is unset, a result no accepted value can produce.
int EnvironmentThreadCount() {
    const char* value = std::getenv("WINSIM_THREADS");
    if (value == nullptr) return 0;
    int count = 0;
    const char* end = value + std::strlen(value);
    auto [ptr, ec] = std::from_chars(value, end, count);
    // The whole text must be the number: "8x" stops short of the end, "+4" parses no digits, and a
    // number too large for int sets ec.
    if (ptr == value || ec != std::errc() || ptr != end || count < 1 || count > kMaxDeviceThreads)
        detail::RefuseSetting(
            "WINSIM_THREADS", value,
            "expected a whole number from 1 to " + std::to_string(kMaxDeviceThreads));
    return count;
}

GpuChoice EnvironmentGpuChoice() {
    const char* value = std::getenv("WINSIM_GPU");
    if (value == nullptr) return GpuChoice::Auto;
    const std::string_view choice(value);
    if (choice == "auto") return GpuChoice::Auto;
    if (choice == "software") return GpuChoice::Software;
    if (choice == "opengl") return GpuChoice::OpenGl;
    detail::RefuseSetting("WINSIM_GPU", value, "expected auto, software or opengl");
}

bool EnvironmentGpuReport() {
    const char* value = std::getenv("WINSIM_GPU_REPORT");
    if (value == nullptr || std::string_view(value) == "0") return false;
    if (std::string_view(value) != "1")
        detail::RefuseSetting("WINSIM_GPU_REPORT", value, "expected 0 or 1");
    return true;
}

// Called for the side effect of parsing: a malformed value exits here rather than at some later
// first use.
void CheckEnvironment() {
    (void)State();
    (void)EnvironmentThreadCount();
    (void)EnvironmentGpuChoice();
    (void)EnvironmentGpuReport();
}

int LiveObjectCount() {
    return gLiveObjects.load();
}
void ObjectCreated() {
    ++gLiveObjects;
}
void ObjectDestroyed() {
    --gLiveObjects;
}

// The mutex is free again before the resets run, so they may call the functions above. A reset
// must not register another, as that would grow the vector being walked. The live-object count is
// left alone.
void ResetMachine() {
    ResetFaultsAndCounts();
    SetCapabilities(Capabilities{});
    for (const auto& reset : Resets()) reset();
}

namespace detail {
void RegisterReset(std::function<void()> reset) {
    Resets().push_back(std::move(reset));
}
}  // namespace detail

namespace detail {

std::string EchoedValue(std::string_view value) {
    constexpr size_t kShown = 80;
    std::string echoed;
    // unsigned char keeps bytes from 0x80 up from turning negative, so 0xFF is shown as \xFF. A
    // newline becomes \x0A, which holds the message to one line.
    for (unsigned char c : value.substr(0, kShown)) {
        if (c >= 0x20 && c < 0x7F) {
            echoed += static_cast<char>(c);
        } else {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            echoed += escape;
        }
    }
    if (value.size() > kShown) echoed += "... (" + std::to_string(value.size()) + " bytes)";
    return echoed;
}

void RefuseSetting(const char* variable, std::string_view value, std::string_view why) {
    // A string_view need not end in NUL, so the length of the reason is passed along with it.
    std::fprintf(stderr, "winsim: %s=%s: %.*s\n", variable, EchoedValue(value).c_str(),
                 static_cast<int>(why.size()), why.data());
    std::exit(2);
}

}  // namespace detail

}  // namespace sim
