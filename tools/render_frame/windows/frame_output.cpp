// render_frame on Windows: the PNG is encoded by the Windows Imaging Component into memory,
// then written whole or not at all through platform/files.
#include "tools/render_frame/frame_output.h"

#include <objbase.h>
#include <wincodec.h>
#include <windows.h>

#include <cstdio>
#include <string_view>
#include <vector>

#include "base/release.h"
#include "platform/files/output_file.h"

namespace {

// For example, "encoding the frame" with E_UNEXPECTED gives "encoding the frame failed
// (0x8000ffff)".
std::string Reason(const char* what, HRESULT result) {
    char text[96];
    std::snprintf(text, sizeof text, "%s failed (0x%08lx)", what,
                  static_cast<unsigned long>(result));
    return text;
}

// The frame as PNG bytes, through WIC: 24-bit BGR rows, which the PNG encoder takes as they
// are.
HRESULT EncodePng(const Frame& frame, std::vector<unsigned char>& bytes, std::string& reason) {
    // Every step below runs only while `result` is a success, so the first failure falls through
    // to the releases at the end. `step` names the stage reached, for the error text. The pointers
    // start null because any of them may still be unset by then.
    IWICImagingFactory* factory = nullptr;
    IStream* stream = nullptr;
    IWICBitmapEncoder* encoder = nullptr;
    IWICBitmapFrameEncode* target = nullptr;
    HRESULT result = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IWICImagingFactory, reinterpret_cast<void**>(&factory));
    const char* step = "creating the imaging factory";
    if (SUCCEEDED(result)) {
        step = "creating a memory stream";
        // TRUE lets the stream free its memory on its last release, so the bytes must be copied
        // out before that.
        result = CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    }
    if (SUCCEEDED(result)) {
        step = "creating the PNG encoder";
        result = factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder);
    }
    if (SUCCEEDED(result)) result = encoder->Initialize(stream, WICBitmapEncoderNoCache);
    if (SUCCEEDED(result)) result = encoder->CreateNewFrame(&target, nullptr);
    if (SUCCEEDED(result)) result = target->Initialize(nullptr);
    if (SUCCEEDED(result)) {
        step = "encoding the frame";
        result = target->SetSize(static_cast<UINT>(frame.width), static_cast<UINT>(frame.height));
    }
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    // SetPixelFormat writes back the format the encoder will really use. Any other than 24-bit BGR
    // would misread the rows built below, so a substitute counts as a failure.
    if (SUCCEEDED(result)) result = target->SetPixelFormat(&format);
    if (SUCCEEDED(result) && format != GUID_WICPixelFormat24bppBGR) result = E_UNEXPECTED;
    if (SUCCEEDED(result)) {
        const UINT stride = static_cast<UINT>(frame.width) * 3;
        std::vector<BYTE> rows(static_cast<size_t>(stride) * frame.height);
        // The lowest byte goes first and the top byte is dropped: 0x00112233 becomes 33 22 11.
        // `rows` is sized from width and height, so frame.pixels must hold no more than width ×
        // height pixels.
        for (size_t i = 0; i < frame.pixels.size(); ++i) {
            const uint32_t pixel = frame.pixels[i];
            rows[i * 3 + 0] = static_cast<BYTE>(pixel);
            rows[i * 3 + 1] = static_cast<BYTE>(pixel >> 8);
            rows[i * 3 + 2] = static_cast<BYTE>(pixel >> 16);
        }
        result = target->WritePixels(static_cast<UINT>(frame.height), stride,
                                     static_cast<UINT>(rows.size()), rows.data());
    }
    // The frame has to be committed before its encoder; only then is the PNG in the stream
    // complete.
    if (SUCCEEDED(result)) result = target->Commit();
    if (SUCCEEDED(result)) result = encoder->Commit();
    HGLOBAL memory = nullptr;
    if (SUCCEEDED(result)) {
        step = "reading the encoded bytes";
        result = GetHGlobalFromStream(stream, &memory);
    }
    if (SUCCEEDED(result)) {
        STATSTG status;
        // The memory block can be larger than what was written to it, so the length is taken from
        // the stream.
        result = stream->Stat(&status, STATFLAG_NONAME);
        const void* data = SUCCEEDED(result) ? GlobalLock(memory) : nullptr;
        if (data) {
            const auto* first = static_cast<const unsigned char*>(data);
            bytes.assign(first, first + status.cbSize.QuadPart);
            GlobalUnlock(memory);
        } else if (SUCCEEDED(result)) {
            result = E_OUTOFMEMORY;
        }
    }
    if (FAILED(result)) reason = Reason(step, result);
    ReleaseReference(target);
    ReleaseReference(encoder);
    ReleaseReference(stream);
    ReleaseReference(factory);
    return result;
}

}  // namespace

void UseHeadlessDisplay() {}

bool WriteFramePng(const std::string& path, Frame&& frame, std::string& error) {
    // A failure here does not stop the encoding: COM may already be running on this thread in
    // another mode. Only a successful call is paired with CoUninitialize, and EncodePng has
    // released its objects by then.
    const HRESULT initialised = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    std::vector<unsigned char> bytes;
    std::string reason;
    const bool encoded = SUCCEEDED(EncodePng(frame, bytes, reason));
    if (SUCCEEDED(initialised)) CoUninitialize();
    if (!encoded) {
        error = "cannot write " + path + ": " + reason;
        return false;
    }
    // The length is passed along because PNG data contains zero bytes.
    return files::WriteWholeFile(
        path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error);
}
