// The device as the saver meets it: creation checks, heads and swap chains, presentation,
// clearing and copying, states, scenes, reference counting and injected faults.
#include <cstring>

#include "platform/bytecode/sm2_tokens.h"
#include "platform/sim.h"
#include "platform/testing/d3d9_device.h"

namespace d3d9::test {
namespace {

// A machine with one 1024x768 monitor and no device yet.
class DeviceCreation : public DeviceFixture {
  protected:
    // Braces give left, top, width, height and refresh rate; the mode test below adds a sixth
    // value, the colour depth. No device is made here, so a test can call CreateDevice with
    // arguments of its own.
    void SetUp() override { StartMachine({{0, 0, 1024, 768, 60}}); }
};

// Every row starts from the same accepted arguments and alters them through one function, so an
// unexpected result points at that row's change. The rows that expect D3D_OK show that the
// starting point itself is accepted.
TEST_F(DeviceCreation, RejectsBadParameterBlocksAsDirect3D9Does) {
    struct Case {
        const char* what;
        // The four references are the inputs of one CreateDevice call, and a row writes just those
        // it is about. The lambdas capture nothing, which is what lets them convert to a plain
        // function pointer.
        void (*change)(D3DPRESENT_PARAMETERS&, DWORD& flags, D3DDEVTYPE& type, UINT& adapter);
        HRESULT expected;
    };
    using P = D3DPRESENT_PARAMETERS;
    const Case cases[] = {
        {"the saver's block", [](P&, DWORD&, D3DDEVTYPE&, UINT&) {}, D3D_OK},
        {"alpha back buffer on an X8R8G8B8 display",
         [](P& p, DWORD&, D3DDEVTYPE&, UINT&) { p.BackBufferFormat = D3DFMT_A8R8G8B8; }, D3D_OK},
        {"default refresh rate",
         [](P& p, DWORD&, D3DDEVTYPE&, UINT&) { p.FullScreen_RefreshRateInHz = 0; }, D3D_OK},
        {"no back buffer count means one",
         [](P& p, DWORD&, D3DDEVTYPE&, UINT&) { p.BackBufferCount = 0; }, D3D_OK},
        {"refresh rate no mode has",
         [](P& p, DWORD&, D3DDEVTYPE&, UINT&) { p.FullScreen_RefreshRateInHz = 75; },
         D3DERR_INVALIDCALL},
        {"size no mode has",
         [](P& p, DWORD&, D3DDEVTYPE&, UINT&) {
             // The monitor is 1024x768, so this size is beyond anything it can show.
             p.BackBufferWidth = 1280;
             p.BackBufferHeight = 1024;
         },
         D3DERR_INVALIDCALL},
        {"windowed with a refresh rate",
         [](P& p, DWORD&, D3DDEVTYPE&, UINT&) { p.Windowed = TRUE; }, D3DERR_INVALIDCALL},
        {"16-bit full-screen format",
         [](P& p, DWORD&, D3DDEVTYPE&, UINT&) { p.BackBufferFormat = D3DFMT_R5G6B5; },
         D3DERR_NOTAVAILABLE},
        {"unknown full-screen format",
         [](P& p, DWORD&, D3DDEVTYPE&, UINT&) { p.BackBufferFormat = D3DFMT_UNKNOWN; },
         D3DERR_INVALIDCALL},
        {"four back buffers", [](P& p, DWORD&, D3DDEVTYPE&, UINT&) { p.BackBufferCount = 4; },
         D3DERR_INVALIDCALL},
        {"no swap effect",
         [](P& p, DWORD&, D3DDEVTYPE&, UINT&) { p.SwapEffect = static_cast<D3DSWAPEFFECT>(0); },
         D3DERR_INVALIDCALL},
        {"copy with two back buffers",
         [](P& p, DWORD&, D3DDEVTYPE&, UINT&) {
             // The copy swap effect works with a single back buffer, so it is the count of two
             // that makes this combination invalid.
             p.SwapEffect = D3DSWAPEFFECT_COPY;
             p.BackBufferCount = 2;
         },
         D3DERR_INVALIDCALL},
        {"multisampling",
         [](P& p, DWORD&, D3DDEVTYPE&, UINT&) { p.MultiSampleType = D3DMULTISAMPLE_4_SAMPLES; },
         D3DERR_NOTAVAILABLE},
        {"quality without multisampling",
         [](P& p, DWORD&, D3DDEVTYPE&, UINT&) { p.MultiSampleQuality = 1; }, D3DERR_INVALIDCALL},
        {"colour format for the depth buffer",
         [](P& p, DWORD&, D3DDEVTYPE&, UINT&) { p.AutoDepthStencilFormat = D3DFMT_X8R8G8B8; },
         D3DERR_INVALIDCALL},
        {"device window that is no window",
         [](P& p, DWORD&, D3DDEVTYPE&, UINT&) { p.hDeviceWindow = reinterpret_cast<HWND>(0x1234); },
         D3DERR_INVALIDCALL},
        {"presentation interval two",
         [](P& p, DWORD&, D3DDEVTYPE&, UINT&) { p.PresentationInterval = D3DPRESENT_INTERVAL_TWO; },
         D3DERR_INVALIDCALL},
        {"no vertex processing flag", [](P&, DWORD& f, D3DDEVTYPE&, UINT&) { f = 0; },
         D3DERR_INVALIDCALL},
        {"two vertex processing flags",
         [](P&, DWORD& f, D3DDEVTYPE&, UINT&) { f |= D3DCREATE_HARDWARE_VERTEXPROCESSING; },
         D3DERR_INVALIDCALL},
        {"pure software device",
         [](P&, DWORD& f, D3DDEVTYPE&, UINT&) { f |= D3DCREATE_PUREDEVICE; }, D3DERR_INVALIDCALL},
        {"windowed adapter group",
         [](P& p, DWORD& f, D3DDEVTYPE&, UINT&) {
             // The refresh rate must go to zero together with Windowed. Left as it was, the block
             // would be refused for the reason in the "windowed with a refresh rate" row, and the
             // group flag would never be put to the test.
             p.Windowed = TRUE;
             p.FullScreen_RefreshRateInHz = 0;
             f |= D3DCREATE_ADAPTERGROUP_DEVICE;
         },
         D3DERR_INVALIDCALL},
        {"reference rasterizer", [](P&, DWORD&, D3DDEVTYPE& t, UINT&) { t = D3DDEVTYPE_REF; },
         D3DERR_NOTAVAILABLE},
        {"adapter beyond the machine", [](P&, DWORD&, D3DDEVTYPE&, UINT& a) { a = 1; },
         D3DERR_INVALIDCALL},
    };
    for (const Case& c : cases) {
        // The block is built anew for each row because CreateDevice writes back into it: the row
        // that asks for 0 back buffers gets the count back as 1.
        D3DPRESENT_PARAMETERS block = FullScreenBlock(Window(0));
        DWORD flags = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
        D3DDEVTYPE type = D3DDEVTYPE_HAL;
        UINT adapter = 0;
        c.change(block, flags, type, adapter);
        // A pointer that is not null to begin with. The check for null after a failure then proves
        // that CreateDevice cleared it, not merely that it left it alone.
        IDirect3DDevice9* device = reinterpret_cast<IDirect3DDevice9*>(1);
        EXPECT_EQ(d3d_->CreateDevice(adapter, type, Window(0), flags, &block, &device), c.expected)
            << c.what;
        if (SUCCEEDED(c.expected)) {
            EXPECT_EQ(block.BackBufferCount, 1u) << c.what;
            ASSERT_NE(device, nullptr);
            // The count must reach zero here. A device that lived on would keep the head, and the
            // next row would be refused for that instead of for its own change.
            EXPECT_EQ(device->Release(), 0u);
        } else {
            EXPECT_EQ(device, nullptr) << c.what;
        }
    }
    // Two refusals that the table cannot express, since its functions change neither pointer: no
    // parameter block, and no focus window.
    D3DPRESENT_PARAMETERS block = FullScreenBlock(Window(0));
    EXPECT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, Window(0), D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                 nullptr, &device_),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                 &block, &device_),
              D3DERR_INVALIDCALL);
}

TEST_F(DeviceCreation, AdapterReportsMonitorModeAndShaderModelTwo) {
    D3DDISPLAYMODE mode;
    ASSERT_EQ(d3d_->GetAdapterDisplayMode(0, &mode), D3D_OK);
    EXPECT_EQ(mode.Width, 1024u);
    EXPECT_EQ(mode.Height, 768u);
    EXPECT_EQ(mode.RefreshRate, 60u);
    EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
    D3DCAPS9 caps;
    ASSERT_EQ(d3d_->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    // The low word holds the version, major number in the high byte: 0x0200 is 2.0. The high word
    // tells the kinds apart, 0xFFFE for vertex and 0xFFFF for pixel shaders.
    EXPECT_EQ(caps.VertexShaderVersion, 0xFFFE0200u);
    EXPECT_EQ(caps.PixelShaderVersion, 0xFFFF0200u);
    EXPECT_EQ(caps.NumberOfAdaptersInGroup, 1u);
    // Adapter ordinals count from zero, so with one monitor 1 is already past the end.
    EXPECT_EQ(d3d_->GetDeviceCaps(1, D3DDEVTYPE_HAL, &caps), D3DERR_INVALIDCALL);
    EXPECT_EQ(d3d_->GetAdapterDisplayMode(1, &mode), D3DERR_INVALIDCALL);
    // Direct3DCreate9 returns null when the version passed is not the SDK version of the
    // interface, which is 32.
    EXPECT_EQ(Direct3DCreate9(31), nullptr);

    // The same d3d_ object must report the new versions, 1.1 for vertex and 1.4 for pixel shaders,
    // so the capabilities may not be fixed when the object is created.
    sim::SetCapabilities({0xFFFE0101u, 0xFFFF0104u});
    ASSERT_EQ(d3d_->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_EQ(caps.VertexShaderVersion, 0xFFFE0101u);
    EXPECT_EQ(caps.PixelShaderVersion, 0xFFFF0104u);
}

// Whatever its own rate, a monitor that can show 640x480 offers it at 60 Hz, and the device
// sets that rate; a desktop shallower than 32 bits lists no X8R8G8B8 mode at all. A monitor
// that cannot show the mode says why.
TEST_F(DeviceCreation, ModesAreOfferedAt60HzOnEveryMonitorOfTrueColour) {
    struct Case {
        display::Monitor monitor;
        UINT refreshHz;  // asked of the device
        bool made;
        const char* reason;  // on standard error when the device cannot be made
    };
    // In the 85 Hz row the monitor runs at 75 Hz, so 640x480 is offered at 60 and 75 and the
    // message has to list both. Rows that succeed leave the reason empty, and it is not looked at
    // for them.
    const Case cases[] = {
        {{0, 0, 1024, 768, 75}, 60, true, ""},
        {{0, 0, 1024, 768, 144}, 60, true, ""},
        {{0, 0, 1024, 768, 56}, 60, true, ""},
        {{0, 0, 1024, 768, 75}, 75, true, ""},
        {{0, 0, 1024, 768, 75}, 85, false, "(that size is offered at 60 and 75 Hz, not at 85 Hz)"},
        {{0, 0, 600, 400, 75}, 60, false, "of size 600x400 (the monitor is smaller)"},
        {{0, 0, 1024, 768, 60, 8}, 60, false, "8-bit colour (a palette)"},
        {{0, 0, 1024, 768, 60, 16}, 60, false, "16-bit colour"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.monitor.width) + "x" + std::to_string(c.monitor.height) +
                     "@" + std::to_string(c.monitor.refreshHz) + " " +
                     std::to_string(c.monitor.colorBits) + " bits, asked " +
                     std::to_string(c.refreshHz) + " Hz");
        // Called by hand because SetUp, or the row before, has already started a machine, and each
        // row needs one built around its own monitor.
        TearDown();
        StartMachine({c.monitor});
        // Rows without a sixth value rely on the monitor's default depth being above 16 bits.
        const bool trueColour = c.monitor.colorBits > 16;
        const UINT count = d3d_->GetAdapterModeCount(0, D3DFMT_X8R8G8B8);
        D3DDISPLAYMODE mode;
        bool at60 = false, atOwn = false;
        for (UINT i = 0; i < count; ++i) {
            ASSERT_EQ(d3d_->EnumAdapterModes(0, D3DFMT_X8R8G8B8, i, &mode), D3D_OK);
            EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
            if (mode.Width == 640 && mode.Height == 480) {
                // The flags gather over the whole list, as the two rates may come from different
                // modes. On a monitor that itself runs at 60 Hz one mode sets both.
                at60 = at60 || mode.RefreshRate == 60;
                atOwn = atOwn || mode.RefreshRate == UINT(c.monitor.refreshHz);
            }
        }
        const bool fits = c.monitor.width >= 640 && c.monitor.height >= 480;
        // Both rates must be found when the monitor is deep and large enough, as with 1024x768 at
        // 75 Hz. At 600x400 the size does not fit, so the pair must not be complete.
        EXPECT_EQ(at60 && atOwn, trueColour && fits);
        if (!trueColour) {
            EXPECT_EQ(count, 0u);
            // With an empty list even index 0 is out of range.
            EXPECT_NE(d3d_->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 0, &mode), D3D_OK);
            ASSERT_EQ(d3d_->GetAdapterDisplayMode(0, &mode), D3D_OK);
            // The desktop's own mode is still reported in its real format, although no X8R8G8B8
            // mode is listed: palette for 8 bits, R5G6B5 for 16.
            EXPECT_EQ(mode.Format, c.monitor.colorBits == 8 ? D3DFMT_P8 : D3DFMT_R5G6B5);
        }

        D3DPRESENT_PARAMETERS block = FullScreenBlock(Window(0));
        block.FullScreen_RefreshRateInHz = c.refreshHz;
        // Capture must be ended by GetCapturedStderr before another one starts. No ASSERT may
        // stand between the two, because it would leave the test with the capture still open.
        testing::internal::CaptureStderr();
        const HRESULT hr = d3d_->CreateDevice(
            0, D3DDEVTYPE_HAL, Window(0), D3DCREATE_SOFTWARE_VERTEXPROCESSING, &block, &device_);
        const std::string said = testing::internal::GetCapturedStderr();
        if (!c.made) {
            EXPECT_EQ(hr, D3DERR_INVALIDCALL);
            // The reason is searched for as part of the output, so the rest of the message may
            // change without breaking the test.
            EXPECT_NE(said.find(c.reason), std::string::npos) << said;
            continue;
        }
        ASSERT_EQ(hr, D3D_OK) << said;
        // The adapter now reports the device's mode, not the desktop's: 640x480 at the rate asked
        // for, for example 60 Hz on the 144 Hz monitor.
        ASSERT_EQ(d3d_->GetAdapterDisplayMode(0, &mode), D3D_OK);
        EXPECT_EQ(mode.Width, 640u);
        EXPECT_EQ(mode.Height, 480u);
        EXPECT_EQ(mode.RefreshRate, c.refreshHz);
    }
}

// Two 1280x1024 monitors: one group of two heads, a swap chain and a device window each, each
// head at 640x480 while the device lives, each presenting its own picture.
TEST_F(DeviceCreation, GroupDeviceHasOneSwapChainPerHead) {
    // SetUp has started the machine with one monitor, which has to go before the one with two. The
    // second monitor lies to the right of the first, its left edge at 1280.
    TearDown();
    StartMachine({{0, 0, 1280, 1024, 60}, {1280, 0, 1280, 1024, 60}});
    D3DCAPS9 caps;
    ASSERT_EQ(d3d_->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    // The master adapter reports the size of the group. The other one reports 0, names adapter 0
    // as its master and gives its own place in the group as 1.
    EXPECT_EQ(caps.NumberOfAdaptersInGroup, 2u);
    ASSERT_EQ(d3d_->GetDeviceCaps(1, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_EQ(caps.NumberOfAdaptersInGroup, 0u);
    EXPECT_EQ(caps.MasterAdapterOrdinal, 0u);
    EXPECT_EQ(caps.AdapterOrdinalInGroup, 1u);

    ASSERT_EQ(CreateGroupDevice(), D3D_OK);
    EXPECT_EQ(GetFocus(), Window(0));
    ASSERT_EQ(device_->GetNumberOfSwapChains(), 2u);
    for (UINT head = 0; head < 2; ++head) {
        IDirect3DSwapChain9* chain = nullptr;
        ASSERT_EQ(device_->GetSwapChain(head, &chain), D3D_OK);
        D3DPRESENT_PARAMETERS p;
        ASSERT_EQ(chain->GetPresentParameters(&p), D3D_OK);
        EXPECT_EQ(p.hDeviceWindow, Window(head));
        D3DDISPLAYMODE mode;
        ASSERT_EQ(d3d_->GetAdapterDisplayMode(head, &mode), D3D_OK);
        EXPECT_EQ(mode.Width, 640u);
        EXPECT_EQ(mode.Height, 480u);

        IDirect3DSurface9* backBuffer = nullptr;
        ASSERT_EQ(chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
        // Both heads share one device, and Clear acts on the current render target. Without this
        // call the second pass would clear the wrong head's buffer.
        ASSERT_EQ(device_->SetRenderTarget(0, backBuffer), D3D_OK);
        ASSERT_EQ(
            device_->Clear(0, nullptr, D3DCLEAR_TARGET, head ? 0xFF00FF00 : 0xFF0000FF, 1.0f, 0),
            D3D_OK);
        // Presenting through the chain shows this head's buffer alone, so each head is tested by
        // itself.
        ASSERT_EQ(chain->Present(nullptr, nullptr, nullptr, nullptr, 0), D3D_OK);
        // The back buffer and the chain came with references of their own. If they were kept, the
        // device could not reach a count of zero further down.
        backBuffer->Release();
        chain->Release();
    }
    // A loop of its own, run after both presents, so it would notice if the second head's picture
    // had replaced the first's.
    for (UINT head = 0; head < 2; ++head) {
        const display::Image shown = sim::PresentedImage(static_cast<int>(head));
        ASSERT_EQ(shown.width, 640);
        ASSERT_EQ(shown.height, 480);
        // Pixel 12345 is x 185, y 19, as 19 * 640 + 185 = 12345; any pixel would do after a full
        // clear. The shown image carries no alpha, so 0xFF00FF00 is expected as 0x00FF00.
        EXPECT_EQ(shown.pixels[12345], head ? 0x00FF00u : 0x0000FFu);
    }
    // Chains are numbered 0 and 1, so 2 is out of range, and the pointer starts non-null to show
    // that the failing call clears it.
    IDirect3DSwapChain9* chain = reinterpret_cast<IDirect3DSwapChain9*>(1);
    EXPECT_EQ(device_->GetSwapChain(2, &chain), D3DERR_INVALIDCALL);
    EXPECT_EQ(chain, nullptr);

    // The heads are taken while the device lives.
    std::vector<D3DPRESENT_PARAMETERS> blocks{FullScreenBlock(Window(0)),
                                              FullScreenBlock(Window(1))};
    IDirect3DDevice9* second = nullptr;
    // With the group flag CreateDevice reads an array of blocks, one for each head, so the vector
    // must hold two.
    EXPECT_EQ(
        d3d_->CreateDevice(0, D3DDEVTYPE_HAL, Window(0),
                           D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_ADAPTERGROUP_DEVICE,
                           blocks.data(), &second),
        D3DERR_NOTAVAILABLE);
    // A group device needs a window of its own for every head.
    ASSERT_EQ(device_->Release(), 0u);
    // The device is gone, so its pointer must not be used again. It had to go before the next
    // call, which would otherwise fail with D3DERR_NOTAVAILABLE because the heads are taken.
    device_ = nullptr;
    blocks[1].hDeviceWindow = nullptr;
    EXPECT_EQ(
        d3d_->CreateDevice(0, D3DDEVTYPE_HAL, Window(0),
                           D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_ADAPTERGROUP_DEVICE,
                           blocks.data(), &second),
        D3DERR_INVALIDCALL);
}

// ---- with a 640x480 device on one monitor
// --------------------------------------------------------

using Device9 = DeviceFixture;

TEST_F(Device9, ClearFillsTheViewportOrTheGivenRectangles) {
    IDirect3DSurface9* target = BackBuffer();
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF4C6680, 1.0f, 0),
              D3D_OK);
    std::vector<uint32_t> pixels = ReadPixels(target);
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0xFF4C6680u), 640 * 480);

    // Rectangles are left, top, right, bottom with the far edges left out. The first covers 10x20
    // pixels; the second is cut at the 640x480 border to 10x10. Together that is 300 black pixels.
    const D3DRECT rects[] = {{10, 10, 20, 30}, {630, 470, 700, 500}};
    ASSERT_EQ(device_->Clear(2, rects, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
    // Set after the rectangles are cleared, because Clear never reaches outside the viewport, and
    // both rectangles lie outside this one.
    D3DVIEWPORT9 viewport{100, 100, 50, 50, 0, 1};
    ASSERT_EQ(device_->SetViewport(&viewport), D3D_OK);
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0), D3D_OK);
    pixels = ReadPixels(target);
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0xFF000000u), 10 * 20 + 10 * 10);
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0xFFFFFFFFu), 50 * 50);
    // The viewport covers 100 to 149 in both directions. Pixel (100, 100) is its first corner, and
    // (150, 150) is the first one beyond it on the diagonal, still in the colour of the first
    // clear.
    EXPECT_EQ(pixels[100 * 640 + 100], 0xFFFFFFFFu);
    EXPECT_EQ(pixels[150 * 640 + 150], 0xFF4C6680u);

    // Four refusals: a count without rectangles, no flags at all, a depth of 2.0 outside the range
    // 0 to 1, and stencil without a stencil buffer.
    EXPECT_EQ(device_->Clear(1, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->Clear(0, nullptr, 0, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 2.0f, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0),
              D3DERR_INVALIDCALL);  // D16 has no stencil
}

TEST_F(Device9, StretchRectCopiesScalesAndChecks) {
    IDirect3DSurface9* source = nullptr;
    // The source is a render target that cannot be locked, so its pixels have to be written to a
    // system memory surface and brought over with UpdateSurface.
    ASSERT_EQ(device_->CreateRenderTarget(640, 480, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                          &source, nullptr),
              D3D_OK);
    Hold(source);
    // Each pixel names its coordinates.
    IDirect3DSurface9* staging = nullptr;
    ASSERT_EQ(device_->CreateOffscreenPlainSurface(640, 480, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                   &staging, nullptr),
              D3D_OK);
    Hold(staging);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(staging->LockRect(&locked, nullptr, 0), D3D_OK);
    // Rows are stepped in bytes by Pitch, which may be larger than 640 * 4. The column takes the
    // low 12 bits and the row the bits above. The largest value, 479 << 12 | 639, stays below 24
    // bits and so leaves alpha alone.
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] =
                0xFF000000u | static_cast<uint32_t>(y << 12 | x);
    ASSERT_EQ(staging->UnlockRect(), D3D_OK);
    ASSERT_EQ(device_->UpdateSurface(staging, nullptr, source, nullptr), D3D_OK);

    IDirect3DSurface9* target = BackBuffer();
    // This full copy also prepares the next step: it fills the area that the scaled copy must
    // leave untouched.
    ASSERT_EQ(device_->StretchRect(source, nullptr, target, nullptr, D3DTEXF_NONE), D3D_OK);
    EXPECT_EQ(ReadPixels(target), ReadPixels(source));

    // A third of the size with point sampling takes the middle pixel of every 3x3 block.
    const RECT from{0, 0, 600, 480}, to{0, 0, 200, 160};
    // A target pixel's centre is scaled back into the source. Pixel (0, 0) gives 0.5 * 3 = 1.5, so
    // source pixel 1. Pixel (20, 10) gives 61.5 and 31.5, so column 61 and row 31.
    ASSERT_EQ(device_->StretchRect(source, &from, target, &to, D3DTEXF_POINT), D3D_OK);
    std::vector<uint32_t> pixels = ReadPixels(target);
    EXPECT_EQ(pixels[0], 0xFF000000u | (1 << 12 | 1));
    EXPECT_EQ(pixels[10 * 640 + 20], 0xFF000000u | (31 << 12 | 61));
    EXPECT_EQ(pixels[10 * 640 + 300],
              0xFF000000u | (10 << 12 | 300));  // outside the rectangle: untouched

    // Twice the size, linear: a 0-to-255 step becomes 0, 64, 191, 255.
    ASSERT_EQ(device_->ColorFill(source, nullptr, 0xFF000000), D3D_OK);
    const RECT white{1, 0, 2, 1};
    ASSERT_EQ(device_->ColorFill(source, &white, 0xFFFFFFFF), D3D_OK);
    const RECT pair{0, 0, 2, 1}, wide{0, 0, 4, 1};
    // Target centres fall at 0.25, 0.75, 1.25 and 1.75 in the source, where pixel centres are at
    // 0.5 and 1.5. The first and last are clamped to black and white. The middle two mix in a
    // quarter and three quarters of white: 63.75 rounds to 64, 191.25 to 191.
    ASSERT_EQ(device_->StretchRect(source, &pair, target, &wide, D3DTEXF_LINEAR), D3D_OK);
    pixels = ReadPixels(target);
    EXPECT_EQ(pixels[0] & 0xFF, 0u);
    EXPECT_EQ(pixels[1] & 0xFF, 64u);
    EXPECT_EQ(pixels[2] & 0xFF, 191u);
    EXPECT_EQ(pixels[3] & 0xFF, 255u);

    // The first rectangle runs past the 640x480 source. The other two share the area from 50 to
    // 100, which is refused when both lie on the same surface.
    const RECT outside{600, 400, 700, 500}, overlapping{0, 0, 100, 100}, shifted{50, 50, 150, 150};
    EXPECT_EQ(device_->StretchRect(source, &outside, target, nullptr, D3DTEXF_NONE),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->StretchRect(source, &overlapping, source, &shifted, D3DTEXF_NONE),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->StretchRect(source, nullptr, target, nullptr, D3DTEXF_ANISOTROPIC),
              D3DERR_INVALIDCALL);
    // The target is in system memory, while StretchRect writes to surfaces in the default pool.
    EXPECT_EQ(device_->StretchRect(source, nullptr, staging, nullptr, D3DTEXF_NONE),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->StretchRect(nullptr, nullptr, target, nullptr, D3DTEXF_NONE),
              D3DERR_INVALIDCALL);
}

// Presenting hands the back buffer to the head; the discarded buffer then shows magenta.
TEST_F(Device9, PresentShowsTheFrameThenDiscardsTheBackBuffer) {
    IDirect3DSurface9* target = BackBuffer();
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF123456, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    // The same call is accepted further down, once EndScene has been called, so the open scene is
    // the sole reason for this refusal.
    EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr),
              D3DERR_INVALIDCALL);  // inside a scene
    ASSERT_EQ(device_->EndScene(), D3D_OK);
    const RECT part{0, 0, 10, 10};
    EXPECT_EQ(device_->Present(&part, nullptr, nullptr, nullptr),
              D3DERR_INVALIDCALL);  // rectangles need COPY
    // Neither refused call may count as a present or show anything.
    EXPECT_EQ(sim::PresentCount(0), 0);

    ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(sim::PresentCount(0), 1);
    const display::Image shown = sim::PresentedImage(0);
    ASSERT_EQ(shown.pixels.size(), 640u * 480u);
    // The picture was cleared to 0xFF123456; the head shows it without the alpha byte.
    EXPECT_EQ(std::count(shown.pixels.begin(), shown.pixels.end(), 0x123456u), 640 * 480);
    const std::vector<uint32_t> after = ReadPixels(target);
    // Direct3D leaves a discarded buffer's content undefined. A fixed, loud colour makes it plain
    // when a caller relies on the last frame still being there. The surface pointer taken before
    // the present remains usable.
    EXPECT_EQ(std::count(after.begin(), after.end(), SwapChain::kDiscardedColor), 640 * 480);
}

TEST_F(Device9, StatesStartAtDirect3DDefaults) {
    struct RenderCase {
        D3DRENDERSTATETYPE state;
        DWORD value;
    };
    // The first entry has to name its type, because the loop takes the element type from it; the
    // plain braces after it are then converted. Depth testing starts enabled because the device
    // was made with an automatic depth buffer.
    for (const RenderCase c : {RenderCase{D3DRS_ZENABLE, D3DZB_TRUE},
                               {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
                               {D3DRS_ZWRITEENABLE, TRUE},
                               {D3DRS_CULLMODE, D3DCULL_CCW},
                               {D3DRS_LIGHTING, TRUE},
                               {D3DRS_FILLMODE, D3DFILL_SOLID},
                               {D3DRS_ALPHABLENDENABLE, FALSE},
                               {D3DRS_COLORWRITEENABLE, 0xF},
                               {D3DRS_SRCBLEND, D3DBLEND_ONE},
                               {D3DRS_DESTBLEND, D3DBLEND_ZERO},
                               {D3DRS_STENCILMASK, 0xFFFFFFFF}}) {
        // No row expects this value, so a call that reports success without writing anything is
        // caught.
        DWORD value = 0xDEAD;
        ASSERT_EQ(device_->GetRenderState(c.state, &value), D3D_OK) << c.state;
        EXPECT_EQ(value, c.value) << c.state;
    }
    struct SamplerCase {
        D3DSAMPLERSTATETYPE state;
        DWORD value;
    };
    // The first and last pixel samplers and the last vertex texture sampler stand for their
    // ranges. Sampler 16, tried below, lies in the gap between those ranges.
    for (DWORD sampler : {0u, 15u, DWORD(D3DVERTEXTEXTURESAMPLER3)})
        for (const SamplerCase c : {SamplerCase{D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP},
                                    {D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP},
                                    {D3DSAMP_MAGFILTER, D3DTEXF_POINT},
                                    {D3DSAMP_MINFILTER, D3DTEXF_POINT},
                                    {D3DSAMP_MIPFILTER, D3DTEXF_NONE},
                                    {D3DSAMP_MAXANISOTROPY, 1}}) {
            DWORD value = 0xDEAD;
            ASSERT_EQ(device_->GetSamplerState(sampler, c.state, &value), D3D_OK);
            EXPECT_EQ(value, c.value) << sampler << " " << c.state;
        }
    DWORD value;
    EXPECT_EQ(device_->GetSamplerState(16, D3DSAMP_MAGFILTER, &value), D3DERR_INVALIDCALL);
    // The numbering of render states has no state 1, so the number itself is refused whatever the
    // value.
    EXPECT_EQ(device_->SetRenderState(static_cast<D3DRENDERSTATETYPE>(1), 0), D3DERR_INVALIDCALL);
    ASSERT_EQ(device_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR), D3D_OK);
    ASSERT_EQ(device_->GetSamplerState(0, D3DSAMP_MAGFILTER, &value), D3D_OK);
    EXPECT_EQ(value, DWORD(D3DTEXF_LINEAR));
    D3DVIEWPORT9 viewport;
    ASSERT_EQ(device_->GetViewport(&viewport), D3D_OK);
    EXPECT_EQ(viewport.Width, 640u);
    EXPECT_EQ(viewport.Height, 480u);
    EXPECT_EQ(viewport.MaxZ, 1.0f);
}

TEST_F(Device9, ScenesAndDrawsFollowTheRules) {
    // Everything a draw needs is bound first, so each refusal below comes from the one rule it
    // breaks. The quad has four vertices.
    BindSaverQuad();
    UsePixelProgram(std::make_unique<RecordingPixelProgram>(std::array<float, 4>{1, 1, 1, 1}));
    EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2),
              D3DERR_INVALIDCALL);  // outside a scene
    EXPECT_EQ(device_->EndScene(), D3DERR_INVALIDCALL);
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    EXPECT_EQ(device_->BeginScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 0), D3DERR_INVALIDCALL);
    // Two triangles in a strip need 2 + 2 = 4 vertices. Starting at vertex 1 that means 1 to 4,
    // but the last one in the buffer is 3.
    EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 1, 2),
              D3DERR_INVALIDCALL);  // past the buffer's end
    EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2),
              D3DERR_INVALIDCALL);  // six vertices of four
    IDirect3DVertexBuffer9* vb = nullptr;
    UINT offset, stride;
    // GetStreamSource adds a reference to the buffer it returns, which the Release after Unlock
    // gives back.
    ASSERT_EQ(device_->GetStreamSource(0, &vb, &offset, &stride), D3D_OK);
    void* data;
    ASSERT_EQ(vb->Lock(0, 0, &data, 0), D3D_OK);
    EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3DERR_INVALIDCALL);  // locked
    ASSERT_EQ(vb->Unlock(), D3D_OK);
    vb->Release();
    // The very call that was refused outside a scene and while the buffer was locked now succeeds,
    // so none of the earlier refusals left anything behind.
    EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    ASSERT_EQ(device_->EndScene(), D3D_OK);
}

TEST_F(Device9, BuffersAndTexturesCheckTheirArguments) {
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(device_->CreateVertexBuffer(80, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &vb, nullptr),
              D3D_OK);
    Hold(vb);
    void* data = nullptr;
    // Bytes 60 to 99 would be needed from a buffer of 80. The pointer must stay null after the
    // refusal.
    EXPECT_EQ(vb->Lock(60, 40, &data, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(vb->Lock(0, 0, &data, D3DLOCK_DISCARD), D3DERR_INVALIDCALL);  // not dynamic
    // Both locks before this were refused, so there is nothing to unlock.
    EXPECT_EQ(vb->Unlock(), D3DERR_INVALIDCALL);
    ASSERT_EQ(vb->Lock(60, 0, &data, 0), D3D_OK);  // size 0: to the end
    ASSERT_EQ(vb->Unlock(), D3D_OK);
    EXPECT_EQ(device_->CreateVertexBuffer(0, 0, 0, D3DPOOL_DEFAULT, &vb, nullptr),
              D3DERR_INVALIDCALL);

    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(
        device_->CreateTexture(256, 256, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr),
        D3D_OK);
    Hold(texture);
    // Asking for 0 levels gives the full chain, halving from 256 down to 1: 256, 128, 64, 32, 16,
    // 8, 4, 2, 1. That makes nine, and level 8 is the 1x1 one. Asking for ten is refused below.
    EXPECT_EQ(texture->GetLevelCount(), 9u);
    D3DSURFACE_DESC desc;
    ASSERT_EQ(texture->GetLevelDesc(8, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 1u);
    EXPECT_EQ(texture->GetLevelDesc(9, &desc), D3DERR_INVALIDCALL);
    D3DLOCKED_RECT locked;
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0),
              D3DERR_INVALIDCALL);  // default pool, not dynamic
    IDirect3DTexture9* other = nullptr;
    EXPECT_EQ(
        device_->CreateTexture(256, 256, 10, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &other, nullptr),
        D3DERR_INVALIDCALL);
    // A depth format without depth usage, and after it a render target in the managed pool, which
    // Direct3D allows in the default pool alone.
    EXPECT_EQ(device_->CreateTexture(256, 256, 1, 0, D3DFMT_D16, D3DPOOL_DEFAULT, &other, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->CreateTexture(256, 256, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                     D3DPOOL_MANAGED, &other, nullptr),
              D3DERR_INVALIDCALL);
    ASSERT_EQ(device_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &other, nullptr),
              D3D_OK);
    Hold(other);
    ASSERT_EQ(other->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // In a 4x4 level index 5 is x 1, y 1. This counts on rows lying close together, with a pitch
    // of 16 bytes.
    static_cast<uint32_t*>(locked.pBits)[5] = 0x80402010;
    ASSERT_EQ(other->UnlockRect(0), D3D_OK);
    EXPECT_EQ(sim::TextureLevelPixels(other, 0)[5], 0x80402010u);

    // Offsets must be multiples of four, and 2 is not. The other declaration gives position with
    // index 0 twice, so a shader input could not tell which to read.
    const D3DVERTEXELEMENT9 misaligned[] = {{0, 2, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                            D3DDECL_END()};
    const D3DVERTEXELEMENT9 twice[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                       {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                       D3DDECL_END()};
    IDirect3DVertexDeclaration9* decl = nullptr;
    EXPECT_EQ(device_->CreateVertexDeclaration(misaligned, &decl), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->CreateVertexDeclaration(twice, &decl), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->CreateVertexDeclaration(nullptr, &decl), D3DERR_INVALIDCALL);
    EXPECT_EQ(decl, nullptr);
}

TEST_F(Device9, MalformedShaderBytecodeIsRefused) {
    using namespace sm2;
    // Each array breaks one rule for pixel shaders: an opcode that does not exist, the version
    // token of a vertex shader, shader model 3 on a model 2 device, and a read from a texture
    // register that no dcl instruction has declared.
    const DWORD badOpcode[] = {kPixelShaderVersion20, 0x0000F0F0u, kEndToken};
    const DWORD vertexToPixel[] = {kVertexShaderVersion20, kEndToken};
    const DWORD shaderModel3[] = {0xFFFF0300u, kEndToken};
    const DWORD undeclaredInput[] = {kPixelShaderVersion20, InstructionToken(Opcode::Mov, 2),
                                     DestinationToken(RegisterType::ColorOut, 0),
                                     SourceToken(RegisterType::Texture, 0), kEndToken};
    for (const DWORD* tokens : {badOpcode, vertexToPixel, shaderModel3, undeclaredInput}) {
        IDirect3DPixelShader9* shader = reinterpret_cast<IDirect3DPixelShader9*>(1);
        EXPECT_EQ(device_->CreatePixelShader(tokens, &shader), D3DERR_INVALIDCALL)
            << std::hex << tokens[1];
        EXPECT_EQ(shader, nullptr);
    }
    IDirect3DVertexShader9* shader = nullptr;
    EXPECT_EQ(device_->CreateVertexShader(badOpcode, &shader), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->CreatePixelShader(nullptr, nullptr), D3DERR_INVALIDCALL);
}

// Children hold the device; a resource released while bound lives on, unseen, until the
// device goes.
TEST_F(Device9, ReferenceCountsFollowDirect3D9) {
    // AddRef returns the new count, so an AddRef and Release pair reads the count without changing
    // it. The test uses this throughout.
    EXPECT_EQ(device_->AddRef(), 2u);
    EXPECT_EQ(device_->Release(), 1u);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(
        device_->CreateTexture(16, 16, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr),
        D3D_OK);
    EXPECT_EQ(device_->AddRef(), 3u);  // the application's, the texture's, this one
    EXPECT_EQ(device_->Release(), 2u);

    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(1, &level), D3D_OK);
    EXPECT_EQ(texture->AddRef(), 3u);  // a level holds its texture
    EXPECT_EQ(texture->Release(), 2u);
    IDirect3DTexture9* container = nullptr;
    // GetContainer adds a reference to the texture, which has to be released as well for the
    // counts below to come out.
    ASSERT_EQ(level->GetContainer(IID_IDirect3DTexture9, reinterpret_cast<void**>(&container)),
              D3D_OK);
    EXPECT_EQ(container, texture);
    container->Release();
    EXPECT_EQ(level->Release(), 0u);

    IDirect3DSwapChain9* chain = nullptr;
    ASSERT_EQ(device_->GetSwapChain(0, &chain), D3D_OK);
    // Four holders now: the application, the texture, the swap chain and this extra one. The
    // chain's own count of zero shows that the device's hold on it is not visible outside.
    EXPECT_EQ(device_->AddRef(), 4u);
    EXPECT_EQ(device_->Release(), 3u);
    EXPECT_EQ(chain->Release(), 0u);

    ASSERT_EQ(device_->SetTexture(0, texture), D3D_OK);
    // Emptied here so that the log starts with the texture's release.
    sim::ClearEvents();
    EXPECT_EQ(texture->Release(), 0u);  // still bound: kept, not counted
    IDirect3DBaseTexture9* bound = nullptr;
    ASSERT_EQ(device_->GetTexture(0, &bound), D3D_OK);
    EXPECT_EQ(bound, texture);
    bound->Release();
    // The application's reference is the last one counted. The bound texture had given up its hold
    // on the device when its own count reached zero, or this would not return 0.
    EXPECT_EQ(device_->Release(), 0u);
    device_ = nullptr;
    const std::vector<std::string> events = sim::Events();
    // Without two entries front and back could be the same event or missing. Other releases may
    // come between them; the texture must be first and the device last.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.front(), "release IDirect3DTexture9");
    EXPECT_EQ(events.back(), "release IDirect3DDevice9");
}

TEST_F(Device9, InjectedFaultsFailTheDocumentedWay) {
    struct Case {
        const char* call;
        // A std::function because most of these lambdas capture the objects of the test, which a
        // plain function pointer cannot do.
        std::function<HRESULT()> run;
    };
    // The texture and the buffer are made before any fault is set, so the rows that use them meet
    // only the fault they name.
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(
        device_->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr),
        D3D_OK);
    Hold(texture);
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(device_->CreateVertexBuffer(80, 0, 0, D3DPOOL_DEFAULT, &vb, nullptr), D3D_OK);
    Hold(vb);
    // A failed call leaves the pointer null, so the null check lets one line serve both the
    // failing and the working run.
    auto release = [](IUnknown* object) {
        if (object) object->Release();
    };
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                          D3DDECL_END()};
    const Case cases[] = {
        {"Direct3DCreate9",
         [&] {
             IDirect3D9* d = Direct3DCreate9(D3D_SDK_VERSION);
             release(d);
             // Direct3DCreate9 gives no HRESULT, so its pointer is turned into one. After the
             // release d is only compared with null, not used.
             return d ? S_OK : E_FAIL;
         }},
        {"GetAdapterDisplayMode",
         [&] {
             D3DDISPLAYMODE m;
             return d3d_->GetAdapterDisplayMode(0, &m);
         }},
        {"CreateVertexDeclaration",
         [&] {
             IDirect3DVertexDeclaration9* d = nullptr;
             HRESULT hr = device_->CreateVertexDeclaration(elements, &d);
             release(d);
             return hr;
         }},
        {"CreateTexture",
         [&] {
             IDirect3DTexture9* t = nullptr;
             HRESULT hr =
                 device_->CreateTexture(8, 8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t, nullptr);
             release(t);
             return hr;
         }},
        {"GetSurfaceLevel",
         [&] {
             IDirect3DSurface9* s = nullptr;
             HRESULT hr = texture->GetSurfaceLevel(0, &s);
             release(s);
             return hr;
         }},
        {"CreateVertexBuffer",
         [&] {
             IDirect3DVertexBuffer9* b = nullptr;
             HRESULT hr = device_->CreateVertexBuffer(80, 0, 0, D3DPOOL_DEFAULT, &b, nullptr);
             release(b);
             return hr;
         }},
        {"Lock",
         [&] {
             void* p = nullptr;
             HRESULT hr = vb->Lock(0, 80, &p, 0);
             // The buffer is shared by both runs, so a lock left open would outlast the row.
             if (SUCCEEDED(hr)) vb->Unlock();
             return hr;
         }},
        {"BeginScene",
         [&] {
             HRESULT hr = device_->BeginScene();
             // A scene left open would make a later BeginScene fail for a reason other than the
             // fault.
             if (SUCCEEDED(hr)) device_->EndScene();
             return hr;
         }},
    };
    for (const Case& c : cases) {
        // Each row runs twice, with the fault and without. The second run shows that the fault
        // caused the failure and that the failed call left no lasting damage, and the fault is
        // lifted before the next row.
        sim::SetFailing(c.call);
        EXPECT_TRUE(FAILED(c.run())) << c.call;
        sim::SetFailing(c.call, false);
        EXPECT_EQ(c.run(), S_OK) << c.call;
    }
    // CreateDevice cannot join the table, which demands S_OK once the fault is lifted: device_
    // still holds the only head.
    sim::SetFailing("CreateDevice");
    D3DPRESENT_PARAMETERS block = FullScreenBlock(Window(0));
    IDirect3DDevice9* second = nullptr;
    EXPECT_TRUE(FAILED(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, Window(0),
                                          D3DCREATE_SOFTWARE_VERTEXPROCESSING, &block, &second)));
    EXPECT_EQ(second, nullptr);
}

}  // namespace
}  // namespace d3d9::test
