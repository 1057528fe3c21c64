// Adapters, modes and capabilities of the simulated machine.
#include "platform/d3d9/adapters.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>

#include "platform/d3d9/reported_capabilities.h"
#include "platform/hooks.h"
#include "platform/win32/device_windows.h"

namespace d3d9 {
namespace {

// The full-screen claims, shared by all callers in the process. An adapter is taken exactly while
// it has an entry in the map, and the mutex guards every access.
struct AdapterState {
    std::mutex mutex;
    std::map<UINT, D3DDISPLAYMODE> claimed;  // adapter -> mode its full-screen device set
};

AdapterState& State() {
    // Created on first use and never deleted, so it stays valid even for calls made during static
    // destruction. The reset hook is registered once, along with it, and drops all claims without
    // replacing the object.
    static AdapterState* state = [] {
        auto* s = new AdapterState;
        hooks::RegisterReset([s] {
            std::lock_guard lock(s->mutex);
            s->claimed.clear();
        });
        return s;
    }();
    return *state;
}

// Ordered by width, then height. A size is offered only when both dimensions fit: a 1366x768
// monitor gets 1280x720 but not 1152x864, which is too tall.
constexpr struct {
    UINT width, height;
} kCommonSizes[] = {
    {640, 480},   {720, 480},   {800, 600},   {1024, 768},  {1152, 864},  {1280, 720},
    {1280, 960},  {1280, 1024}, {1366, 768},  {1440, 900},  {1600, 900},  {1600, 1200},
    {1680, 1050}, {1920, 1080}, {1920, 1200}, {2560, 1440}, {2560, 1600}, {3840, 2160},
};

}  // namespace

std::vector<display::Monitor> CurrentMonitors() {
    display::Backend* backend = display::ActiveBackend();
    if (!backend) return {};
    return backend->Monitors();
}

// The format of the desktop's own mode: the monitor's depth as Windows names it.
D3DFORMAT DesktopFormat(const display::Monitor& monitor) {
    // Each limit takes in the depths below it, so 15 bits gives X1R5G5B5, 16 gives R5G6B5, and 24
    // and 32 both give X8R8G8B8.
    if (monitor.colorBits <= 8) return D3DFMT_P8;
    if (monitor.colorBits <= 15) return D3DFMT_X1R5G5B5;
    if (monitor.colorBits <= 16) return D3DFMT_R5G6B5;
    return D3DFMT_X8R8G8B8;
}

// Lists the full-screen modes by width, height and rate, ascending. The result is empty for a
// desktop that is not X8R8G8B8 or a monitor without a usable size.
std::vector<D3DDISPLAYMODE> AdapterModes(const display::Monitor& monitor) {
    std::vector<D3DDISPLAYMODE> modes;
    // The desktop's depth cannot be changed from here: a shallower one offers no X8R8G8B8
    // mode at all.
    if (DesktopFormat(monitor) != D3DFMT_X8R8G8B8) return modes;
    // Clamped before the cast: a negative size would turn into a huge unsigned one, and every
    // common size would seem to fit.
    const UINT width = static_cast<UINT>(std::max(monitor.width, 0));
    const UINT height = static_cast<UINT>(std::max(monitor.height, 0));
    // Every monitor shows the common rate, whatever its own: a faster or slower one is held
    // to a mode's rate by the pacing of presentation.
    std::vector<UINT> rates{kCommonRefreshHz};
    // Adds the monitor's own rate only when it is known and different; otherwise each size would
    // be listed with a zero rate or twice with the same one.
    if (monitor.refreshHz > 0 && static_cast<UINT>(monitor.refreshHz) != kCommonRefreshHz)
        rates.push_back(static_cast<UINT>(monitor.refreshHz));
    std::sort(rates.begin(), rates.end());
    auto addSize = [&](UINT w, UINT h) {
        for (UINT rate : rates) modes.push_back({w, h, rate, D3DFMT_X8R8G8B8});
    };
    bool ownListed = false;
    for (const auto& size : kCommonSizes)
        if (size.width <= width && size.height <= height) {
            addSize(size.width, size.height);
            ownListed = ownListed || (size.width == width && size.height == height);
        }
    // A monitor of an uncommon size, say 1400x1050, still gets its own resolution, in addition to
    // the common ones that fit.
    if (!ownListed && width > 0 && height > 0) addSize(width, height);
    // Compares sizes only. The sort being stable, the rates within a size keep the ascending order
    // in which addSize wrote them.
    std::stable_sort(modes.begin(), modes.end(),
                     [](const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) {
                         return a.Width != b.Width ? a.Width < b.Width : a.Height < b.Height;
                     });
    return modes;
}

// Words the reason why a mode is not offered, as a clause for a longer message. Call it only after
// the mode was not found in AdapterModes; for a listed mode the last sentence would contradict
// itself. The depth is tested first because a shallow desktop has no modes at all, which would
// otherwise be blamed on the size.
std::string MissingModeReason(const display::Monitor& monitor, UINT width, UINT height,
                              UINT refreshHz) {
    const D3DFORMAT desktop = DesktopFormat(monitor);
    if (desktop != D3DFMT_X8R8G8B8)
        return "its desktop has " + std::to_string(monitor.colorBits) + "-bit colour" +
               (desktop == D3DFMT_P8 ? " (a palette)" : "") +
               " and full-screen modes need 32-bit colour";
    if (width > static_cast<UINT>(std::max(monitor.width, 0)) ||
        height > static_cast<UINT>(std::max(monitor.height, 0)))
        return "the monitor is smaller";
    std::string rates;
    // Joins the rates listed for this size: 60 and 75 become "60 and 75". An empty string means
    // that the size itself is missing.
    for (const D3DDISPLAYMODE& mode : AdapterModes(monitor))
        if (mode.Width == width && mode.Height == height)
            rates += (rates.empty() ? "" : " and ") + std::to_string(mode.RefreshRate);
    if (rates.empty()) return "the monitor lists no mode of that size";
    return "that size is offered at " + rates + " Hz, not at " + std::to_string(refreshHz) + " Hz";
}

D3DDISPLAYMODE CurrentDisplayMode(UINT adapter, const display::Monitor& monitor) {
    AdapterState& s = State();
    std::lock_guard lock(s.mutex);
    // A claimed adapter reports the mode its full-screen device set; otherwise the monitor's
    // desktop mode applies.
    if (auto it = s.claimed.find(adapter); it != s.claimed.end()) return it->second;
    return {static_cast<UINT>(monitor.width), static_cast<UINT>(monitor.height),
            static_cast<UINT>(monitor.refreshHz), DesktopFormat(monitor)};
}

// Claims all the adapters or none. `modes` runs parallel to `adapters` and must be at least as
// long, since it is read with the same index.
bool ClaimAdapters(const std::vector<UINT>& adapters, const std::vector<D3DDISPLAYMODE>& modes) {
    AdapterState& s = State();
    std::lock_guard lock(s.mutex);
    // Every adapter is checked before the first is written, under the same lock, so a refusal
    // leaves no partial claim to undo and no other thread can get in between.
    for (UINT adapter : adapters)
        if (s.claimed.count(adapter)) return false;
    for (size_t i = 0; i < adapters.size(); ++i) s.claimed[adapters[i]] = modes[i];
    return true;
}

void ReleaseAdapters(const std::vector<UINT>& adapters) {
    AdapterState& s = State();
    std::lock_guard lock(s.mutex);
    // Erasing an adapter without a claim does nothing. The map does not record who made a claim,
    // so callers must release only what they claimed themselves.
    for (UINT adapter : adapters) s.claimed.erase(adapter);
}

HMONITOR MonitorHandle(UINT adapter) {
    return winsim::MonitorHandleOf(adapter);
}

D3DCAPS9 AdapterCaps(UINT adapter, UINT adapterCount) {
    const Capabilities simCaps = ReportedCapabilities();
    // Starts out zeroed, so any capability not set below is reported as absent.
    D3DCAPS9 caps{};
    caps.DeviceType = D3DDEVTYPE_HAL;
    caps.AdapterOrdinal = adapter;
    caps.Caps2 = D3DCAPS2_DYNAMICTEXTURES | D3DCAPS2_FULLSCREENGAMMA;
    caps.PresentationIntervals = D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_IMMEDIATE;
    caps.DevCaps = D3DDEVCAPS_EXECUTESYSTEMMEMORY | D3DDEVCAPS_TLVERTEXSYSTEMMEMORY |
                   D3DDEVCAPS_TEXTURESYSTEMMEMORY | D3DDEVCAPS_DRAWPRIMTLVERTEX |
                   D3DDEVCAPS_CANRENDERAFTERFLIP | D3DDEVCAPS_DRAWPRIMITIVES2 |
                   D3DDEVCAPS_DRAWPRIMITIVES2EX | D3DDEVCAPS_HWRASTERIZATION;
    caps.PrimitiveMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW |
                             D3DPMISCCAPS_CULLCCW | D3DPMISCCAPS_COLORWRITEENABLE;
    caps.ZCmpCaps = D3DPCMPCAPS_NEVER | D3DPCMPCAPS_LESS | D3DPCMPCAPS_EQUAL |
                    D3DPCMPCAPS_LESSEQUAL | D3DPCMPCAPS_GREATER | D3DPCMPCAPS_NOTEQUAL |
                    D3DPCMPCAPS_GREATEREQUAL | D3DPCMPCAPS_ALWAYS;
    caps.AlphaCmpCaps = caps.ZCmpCaps;
    caps.TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_MIPMAP;
    caps.TextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR |
                             D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MIPFLINEAR |
                             D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
    caps.TextureAddressCaps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR |
                              D3DPTADDRESSCAPS_CLAMP | D3DPTADDRESSCAPS_BORDER |
                              D3DPTADDRESSCAPS_INDEPENDENTUV | D3DPTADDRESSCAPS_MIRRORONCE;
    // What Direct3D 10-class hardware reports under Direct3D 9; render targets and surfaces
    // are held to it as well.
    caps.MaxTextureWidth = 8192;
    caps.MaxTextureHeight = 8192;
    caps.MaxTextureRepeat = 8192;
    caps.MaxTextureAspectRatio = 8192;
    caps.MaxAnisotropy = 1;
    caps.MaxVertexW = 1e10f;
    caps.GuardBandLeft = -8192.0f;
    caps.GuardBandTop = -8192.0f;
    caps.GuardBandRight = 8192.0f;
    caps.GuardBandBottom = 8192.0f;
    caps.FVFCaps = 8;  // texture coordinate sets
    caps.MaxTextureBlendStages = 8;
    caps.MaxSimultaneousTextures = 8;
    caps.MaxUserClipPlanes = 0;
    caps.MaxPointSize = 1.0f;
    caps.MaxPrimitiveCount = 0xFFFFF;
    caps.MaxVertexIndex = 0xFFFFFF;
    caps.MaxStreams = 16;
    caps.MaxStreamStride = 508;
    // The shader versions come from ReportedCapabilities, unlike the fixed numbers around them.
    caps.VertexShaderVersion = simCaps.vertexShaderVersion;
    caps.MaxVertexShaderConst = 256;
    caps.PixelShaderVersion = simCaps.pixelShaderVersion;
    caps.PixelShader1xMaxValue = 8.0f;
    caps.DevCaps2 = D3DDEVCAPS2_STREAMOFFSET | D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES;
    caps.MasterAdapterOrdinal = 0;
    caps.AdapterOrdinalInGroup = adapter;
    // All adapters form one group with adapter 0 as its master, and only the master states the
    // size. With three adapters, adapter 0 reports 3, while 1 and 2 report 0 and their own ordinal
    // in the group.
    caps.NumberOfAdaptersInGroup = adapter == 0 ? adapterCount : 0;
    caps.DeclTypes = D3DDTCAPS_UBYTE4 | D3DDTCAPS_UBYTE4N | D3DDTCAPS_SHORT2N | D3DDTCAPS_SHORT4N;
    caps.NumSimultaneousRTs = 1;
    caps.StretchRectFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR |
                                 D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
    // The 2.0 minimums, with no 2.x extras claimed, in line with the shader validator, which
    // refuses 2.x versions.
    caps.VS20Caps.NumTemps = D3DVS20_MIN_NUMTEMPS;
    caps.VS20Caps.StaticFlowControlDepth = D3DVS20_MIN_STATICFLOWCONTROLDEPTH;
    caps.PS20Caps.NumTemps = D3DPS20_MIN_NUMTEMPS;
    // This minimum is 96, the sum of the 64 arithmetic and 32 texture slots a ps_2_0 program may
    // use.
    caps.PS20Caps.NumInstructionSlots = D3DPS20_MIN_NUMINSTRUCTIONSLOTS;
    caps.MaxVShaderInstructionsExecuted = 65535;
    caps.MaxPShaderInstructionsExecuted = 65535;
    return caps;
}

}  // namespace d3d9
