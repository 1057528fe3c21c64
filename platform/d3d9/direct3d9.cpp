// The Direct3D object: adapters, modes, format checks, capabilities and device creation.
#include <d3d9.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/d3d9/adapters.h"
#include "platform/d3d9/device.h"
#include "platform/d3d9/device_request.h"
#include "platform/d3d9/formats.h"
#include "platform/d3d9/window_link.h"
#include "platform/hooks.h"

namespace d3d9 {

namespace {

// An adapter number is an index into monitors_, a list that is fixed at construction, so the
// bounds check near the top of a method is what keeps the later indexing in range. The results
// follow one scheme: a null required pointer or an unknown adapter gives D3DERR_INVALIDCALL, while
// a device type or format that is not offered gives D3DERR_NOTAVAILABLE. Callers tell the two
// apart, so a new check must pick the right one.
class Direct3D9 final : public IDirect3D9 {
  public:
    explicit Direct3D9(std::vector<display::Monitor> monitors) : monitors_(std::move(monitors)) {
        // Paired with the ObjectDestroyed call in the destructor, so each object reports its
        // creation and its end once.
        hooks::ObjectCreated();
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        // The two interfaces share one pointer and one count. A successful query adds a reference
        // that the caller must release; a refused one nulls the output and adds none.
        if (riid == IID_IUnknown || riid == IID_IDirect3D9) {
            *object = static_cast<IDirect3D9*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        if (refs_ == 0) return 0;
        if (--refs_ > 0) return refs_;
        hooks::NoteEvent("release IDirect3D9");
        // Nothing may touch a member after this, which is why the return below is a literal 0 and
        // not refs_.
        delete this;
        return 0;
    }

    HRESULT STDMETHODCALLTYPE RegisterSoftwareDevice(void*) override { return D3DERR_INVALIDCALL; }

    UINT STDMETHODCALLTYPE GetAdapterCount() override {
        return static_cast<UINT>(monitors_.size());
    }

    HRESULT STDMETHODCALLTYPE GetAdapterIdentifier(UINT adapter, DWORD flags,
                                                   D3DADAPTER_IDENTIFIER9* id) override {
        // Masking out the one known flag leaves the unknown bits: flags of 2 (D3DENUM_WHQL_LEVEL)
        // leave 0 and pass, flags of 3 leave 1 and are refused. The caller's structure is then
        // still untouched.
        if (!id || adapter >= monitors_.size() || (flags & ~DWORD(D3DENUM_WHQL_LEVEL)))
            return D3DERR_INVALIDCALL;
        // Fields not set below, such as the vendor and device ids and the low half of the driver
        // version, therefore read as 0.
        std::memset(id, 0, sizeof(*id));
        std::snprintf(id->Driver, sizeof(id->Driver), "winsim_d3d9");
        std::snprintf(id->Description, sizeof(id->Description), "Software shader model 2.0 device");
        // Display names count from one while adapters count from zero: adapter 0 is \\.\DISPLAY1.
        std::snprintf(id->DeviceName, sizeof(id->DeviceName), "\\\\.\\DISPLAY%u", adapter + 1);
        id->DriverVersionHighPart = 9;
        id->DeviceIdentifier = {0x5753494Du, 0x0009, 0x0002, {0, 0, 0, 0, 0, 0, 0, 1}};
        id->WHQLLevel = (flags & D3DENUM_WHQL_LEVEL) ? 1 : 0;
        return D3D_OK;
    }

    // The count and EnumAdapterModes draw on AdapterModes for the same stored monitor, so they
    // must keep using the same list for a caller's loop over the indices to work. There is no
    // error code here: a bad adapter or format simply has 0 modes.
    UINT STDMETHODCALLTYPE GetAdapterModeCount(UINT adapter, D3DFORMAT format) override {
        if (adapter >= monitors_.size() || format != D3DFMT_X8R8G8B8) return 0;
        return static_cast<UINT>(AdapterModes(monitors_[adapter]).size());
    }

    HRESULT STDMETHODCALLTYPE EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT index,
                                               D3DDISPLAYMODE* mode) override {
        if (!mode || adapter >= monitors_.size()) return D3DERR_INVALIDCALL;
        if (format != D3DFMT_X8R8G8B8) return D3DERR_NOTAVAILABLE;
        const std::vector<D3DDISPLAYMODE> modes = AdapterModes(monitors_[adapter]);
        if (index >= modes.size()) return D3DERR_INVALIDCALL;
        *mode = modes[index];
        return D3D_OK;
    }

    HRESULT STDMETHODCALLTYPE GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override {
        if (!mode || adapter >= monitors_.size()) return D3DERR_INVALIDCALL;
        // Asked only after the arguments have passed, and before the mode is written, so a forced
        // failure leaves the caller's structure as it was.
        if (hooks::ShouldFail("GetAdapterDisplayMode")) return D3DERR_INVALIDCALL;
        *mode = CurrentDisplayMode(adapter, monitors_[adapter]);
        return D3D_OK;
    }

    HRESULT STDMETHODCALLTYPE CheckDeviceType(UINT adapter, D3DDEVTYPE type,
                                              D3DFORMAT displayFormat, D3DFORMAT backBufferFormat,
                                              BOOL windowed) override {
        if (adapter >= monitors_.size()) return D3DERR_INVALIDCALL;
        if (type != D3DDEVTYPE_HAL || displayFormat != D3DFMT_X8R8G8B8) return D3DERR_NOTAVAILABLE;
        // A windowed back buffer may leave its format open. In full screen D3DFMT_UNKNOWN falls
        // through to the format test and is refused.
        if (windowed && backBufferFormat == D3DFMT_UNKNOWN) return D3D_OK;
        return IsBackBufferFormatForX8R8G8B8Display(backBufferFormat) ? D3D_OK
                                                                      : D3DERR_NOTAVAILABLE;
    }

    HRESULT STDMETHODCALLTYPE CheckDeviceFormat(UINT adapter, D3DDEVTYPE type,
                                                D3DFORMAT adapterFormat, DWORD usage,
                                                D3DRESOURCETYPE resourceType,
                                                D3DFORMAT format) override {
        if (adapter >= monitors_.size()) return D3DERR_INVALIDCALL;
        if (type != D3DDEVTYPE_HAL || adapterFormat != D3DFMT_X8R8G8B8) return D3DERR_NOTAVAILABLE;
        switch (resourceType) {
            case D3DRTYPE_SURFACE:
            case D3DRTYPE_TEXTURE:
                // Depth is offered for plain surfaces only: D3DFMT_D24S8 with this usage passes as
                // a surface and fails as a texture. Without the usage bit it fails in both cases,
                // because the colour test below does not know it.
                if (usage & D3DUSAGE_DEPTHSTENCIL)
                    return IsDepthFormat(format) && resourceType == D3DRTYPE_SURFACE
                               ? D3D_OK
                               : D3DERR_NOTAVAILABLE;
                return IsColorFormat(format) ? D3D_OK : D3DERR_NOTAVAILABLE;
            case D3DRTYPE_VERTEXBUFFER:
                return format == D3DFMT_VERTEXDATA ? D3D_OK : D3DERR_NOTAVAILABLE;
            case D3DRTYPE_INDEXBUFFER:
                return format == D3DFMT_INDEX16 || format == D3DFMT_INDEX32 ? D3D_OK
                                                                            : D3DERR_NOTAVAILABLE;
            default:
                return D3DERR_NOTAVAILABLE;
        }
    }

    HRESULT STDMETHODCALLTYPE CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT,
                                                         BOOL, D3DMULTISAMPLE_TYPE multiSample,
                                                         DWORD* qualityLevels) override {
        if (adapter >= monitors_.size()) return D3DERR_INVALIDCALL;
        if (type != D3DDEVTYPE_HAL || multiSample != D3DMULTISAMPLE_NONE)
            return D3DERR_NOTAVAILABLE;
        // The pointer is optional. One level means that 0 is the only quality a caller can ask
        // for.
        if (qualityLevels) *qualityLevels = 1;
        return D3D_OK;
    }

    HRESULT STDMETHODCALLTYPE CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type,
                                                     D3DFORMAT adapterFormat,
                                                     D3DFORMAT renderTargetFormat,
                                                     D3DFORMAT depthFormat) override {
        if (adapter >= monitors_.size()) return D3DERR_INVALIDCALL;
        if (type != D3DDEVTYPE_HAL || adapterFormat != D3DFMT_X8R8G8B8) return D3DERR_NOTAVAILABLE;
        // The two formats are judged separately and their bit depths are not compared, so X8R8G8B8
        // goes with D16 as well as with D24S8.
        return IsColorFormat(renderTargetFormat) && IsDepthFormat(depthFormat)
                   ? D3D_OK
                   : D3DERR_NOTAVAILABLE;
    }

    HRESULT STDMETHODCALLTYPE CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE type,
                                                          D3DFORMAT source,
                                                          D3DFORMAT target) override {
        if (adapter >= monitors_.size()) return D3DERR_INVALIDCALL;
        if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
        return IsColorFormat(source) && IsColorFormat(target) ? D3D_OK : D3DERR_NOTAVAILABLE;
    }

    HRESULT STDMETHODCALLTYPE GetDeviceCaps(UINT adapter, D3DDEVTYPE type,
                                            D3DCAPS9* caps) override {
        if (!caps || adapter >= monitors_.size()) return D3DERR_INVALIDCALL;
        if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
        // A failed read leaves the caller's structure as it was.
        if (hooks::ShouldFail("GetDeviceCaps")) return D3DERR_INVALIDCALL;
        *caps = AdapterCaps(adapter, static_cast<UINT>(monitors_.size()));
        return D3D_OK;
    }

    HMONITOR STDMETHODCALLTYPE GetAdapterMonitor(UINT adapter) override {
        // The result is a handle and not an HRESULT, so null is the only way to report an unknown
        // adapter.
        return adapter < monitors_.size() ? MonitorHandle(adapter) : nullptr;
    }

    HRESULT STDMETHODCALLTYPE CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow,
                                           DWORD behaviorFlags, D3DPRESENT_PARAMETERS* parameters,
                                           IDirect3DDevice9** device) override {
        // Checked before anything else because the next line writes through it. From there on,
        // every failing return leaves the caller with a null device.
        if (!device) return D3DERR_INVALIDCALL;
        *device = nullptr;
        if (hooks::ShouldFail("CreateDevice")) return D3DERR_NOTAVAILABLE;
        DeviceRequest request;
        // On success request.heads and request.parameters run in parallel: parameters[i] belongs
        // to heads[i]. Nothing has been claimed yet, so a failure can return without undoing
        // anything.
        const HRESULT hr = CheckDeviceRequest(adapter, type, focusWindow, behaviorFlags, parameters,
                                              monitors_, request);
        if (FAILED(hr)) return hr;
        // The order of the steps from here matters. The heads are claimed first, the windows are
        // taken only once the claim holds, and the parameters are copied back before request is
        // moved into the device, after which it must not be read.
        if (request.fullScreen()) {
            std::vector<D3DDISPLAYMODE> modes;
            for (size_t i = 0; i < request.heads.size(); ++i) {
                const D3DPRESENT_PARAMETERS& p = request.parameters[i];
                // A refresh rate of 0 means the monitor's own: on a 60 Hz monitor 0 becomes 60,
                // while a request for 75 stays 75.
                const UINT refresh = p.FullScreen_RefreshRateInHz
                                         ? p.FullScreen_RefreshRateInHz
                                         : static_cast<UINT>(monitors_[request.heads[i]].refreshHz);
                // The display mode is X8R8G8B8 even when the back buffer is A8R8G8B8, since alpha
                // belongs to the buffer and not to the display.
                modes.push_back({p.BackBufferWidth, p.BackBufferHeight, refresh, D3DFMT_X8R8G8B8});
            }
            // Another full-screen device holds one of the heads.
            if (!ClaimAdapters(request.heads, modes)) return D3DERR_NOTAVAILABLE;
            TakeFullScreenWindows(focusWindow, request.heads, request.parameters);
        }
        // As Direct3D 9 does, the caller's blocks receive the completed values.
        for (size_t i = 0; i < request.parameters.size(); ++i)
            parameters[i] = request.parameters[i];
        *device = new Device(this, std::move(request));
        return D3D_OK;
    }

  private:
    // Private, so that outside code can neither delete the object nor put it on the stack; its
    // life ends through Release.
    ~Direct3D9() override { hooks::ObjectDestroyed(); }

    // Starts at 1 for the reference that Direct3DCreate9 hands to its caller.
    ULONG refs_ = 1;
    std::vector<display::Monitor> monitors_;  // the adapters, as found when the object was made
};

}  // namespace

}  // namespace d3d9

// Null is the only failure signal. With a D3D_SDK_VERSION of 32, both 32 and 0x80000020 pass,
// because the top bit is cleared before the comparison.
IDirect3D9* WINAPI Direct3DCreate9(UINT sdkVersion) {
    if (hooks::ShouldFail("Direct3DCreate9")) return nullptr;
    // The SDK version, possibly with the debug-runtime bit.
    if ((sdkVersion & 0x7FFFFFFFu) != D3D_SDK_VERSION) return nullptr;
    // Read before the object is made, so that an object always has at least one monitor and
    // adapter 0 is valid.
    std::vector<display::Monitor> monitors = d3d9::CurrentMonitors();
    if (monitors.empty()) return nullptr;  // no display, no Direct3D
    return new d3d9::Direct3D9(std::move(monitors));
}
