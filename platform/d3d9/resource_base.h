// What every Direct3D 9 resource offers alike: its device, private data and priority.
#pragma once

#include <d3d9.h>

#include <array>
#include <cstring>
#include <map>
#include <vector>

#include "platform/d3d9/com_object.h"

namespace d3d9 {

// Private data flag: the data is an IUnknown pointer the resource holds a reference on.
constexpr DWORD kPrivateDataIsInterface = 0x00000001;

// Implements the methods that resource interfaces have in common, so that a derived class need
// only add its own. Private data is a map from GUID to a copy of the caller's bytes, so the caller
// may reuse its buffer once SetPrivateData returns. Priority is a number kept and handed back, and
// PreLoad does nothing.
template <class Interface>
class Resource : public DeviceChild<Interface> {
  public:
    using DeviceChild<Interface>::DeviceChild;

    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override {
        return this->GetDeviceImpl(device);
    }

    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID guid, const void* data, DWORD size,
                                             DWORD flags) override {
        if ((flags & ~kPrivateDataIsInterface) != 0) return D3DERR_INVALIDCALL;
        if (!data && size != 0) return D3DERR_INVALIDCALL;
        if (flags & kPrivateDataIsInterface)
            return D3DERR_INVALIDCALL;  // interface data is not kept
        const auto* bytes = static_cast<const unsigned char*>(data);
        // Replaces the bytes held under the same GUID. Null data with size 0 passes the checks and
        // stores an empty entry, which GetPrivateData then finds with size 0.
        privateData_[Key(guid)] = std::vector<unsigned char>(bytes, bytes + size);
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID guid, void* data, DWORD* size) override {
        if (!size) return D3DERR_INVALIDCALL;
        auto it = privateData_.find(Key(guid));
        if (it == privateData_.end()) return D3DERR_NOTFOUND;
        const DWORD needed = static_cast<DWORD>(it->second.size());
        // Null data asks for the size only.
        if (!data) {
            *size = needed;
            return D3D_OK;
        }
        // With 8 bytes stored and room for 4, size becomes 8 and nothing is copied, so the caller
        // can try again.
        if (*size < needed) {
            *size = needed;
            return D3DERR_MOREDATA;
        }
        if (needed) std::memcpy(data, it->second.data(), needed);
        *size = needed;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE FreePrivateData(REFGUID guid) override {
        return privateData_.erase(Key(guid)) ? D3D_OK : D3DERR_NOTFOUND;
    }
    DWORD STDMETHODCALLTYPE SetPriority(DWORD priority) override {
        DWORD old = priority_;
        priority_ = priority;
        return old;
    }
    DWORD STDMETHODCALLTYPE GetPriority() override { return priority_; }
    void STDMETHODCALLTYPE PreLoad() override {}

  private:
    using GuidKey = std::array<unsigned char, sizeof(GUID)>;
    // GUID has no operator<, which std::map needs by default; its 16 bytes in an array can be
    // ordered.
    static GuidKey Key(REFGUID guid) {
        GuidKey key;
        std::memcpy(key.data(), &guid, sizeof(GUID));
        return key;
    }

    std::map<GuidKey, std::vector<unsigned char>> privateData_;
    DWORD priority_ = 0;
};

}  // namespace d3d9
