// Reference counting of the device's COM objects.
//
// Three kinds of object, as in Direct3D 9:
//   - the device and the Direct3D object count their own references;
//   - a resource the application creates (texture, buffer, declaration, shader) holds a
//     reference on its device while the application holds one on it;
//   - an implicit object (swap chain, back buffer, texture level, automatic depth buffer)
//     belongs to its container and lives as long as it does; while the application holds a
//     reference on it, it holds one on its container.
// Binding a resource to the device (SetTexture, SetStreamSource, ...) keeps the object alive
// without showing in the count Release returns, so an application may release a resource that
// is still bound and then the device; the device drops its bindings when it is destroyed.
#pragma once

#include <d3d9.h>

#include <string>

#include "platform/hooks.h"

namespace gpu {
class Backend;
}

namespace d3d9 {

class Device;

// The device's own counting, for its children (defined with the device).
void AddDeviceReference(Device* device);
void ReleaseDeviceReference(Device* device);
IDirect3DDevice9* DeviceInterface(Device* device);
// The GPU the device draws with.
gpu::Backend& DeviceGpu(Device* device);

// What the device binds: kept alive by bindings even when no application reference remains.
class Bindable {
  public:
    virtual void Bind() = 0;
    virtual void Unbind() = 0;

  protected:
    ~Bindable() = default;
};

// Interface implementation of reference counting for one device child.
// `container` null: a resource the application created (starts with one reference and holds
// the device). Otherwise an implicit object owned by `container` (starts with none).
template <class Interface>
class DeviceChild : public Interface, public Bindable {
  public:
    DeviceChild(Device* device, IUnknown* container, Bindable* bindOwner, const char* interfaceName)
        : device_(device),
          container_(container),
          bindOwner_(bindOwner),
          interfaceName_(interfaceName),
          refs_(container ? 0 : 1) {
        hooks::ObjectCreated();
        if (!container_) AddDeviceReference(device_);
    }
    DeviceChild(const DeviceChild&) = delete;
    DeviceChild& operator=(const DeviceChild&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || Implements(riid)) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

    ULONG STDMETHODCALLTYPE AddRef() override {
        // The first reference (again) holds the container, or for a resource still bound
        // after its release, the device once more.
        if (refs_++ == 0) {
            if (container_)
                container_->AddRef();
            else
                AddDeviceReference(device_);
        }
        return refs_;
    }

    ULONG STDMETHODCALLTYPE Release() override {
        if (refs_ == 0) return 0;  // an extra release of an implicit object: ignored
        const ULONG left = --refs_;
        if (left > 0) return left;
        if (container_) {
            container_->Release();
            return 0;
        }
        hooks::NoteEvent(std::string("release ") + interfaceName_);
        Device* device = device_;
        const bool unbound = binds_ == 0;
        if (unbound) delete this;
        ReleaseDeviceReference(device);  // may destroy the device, which drops its bindings
        return 0;
    }

    void Bind() override {
        if (bindOwner_)
            bindOwner_->Bind();
        else
            ++binds_;
    }
    void Unbind() override {
        if (bindOwner_) {
            bindOwner_->Unbind();
            return;
        }
        if (binds_ > 0 && --binds_ == 0 && refs_ == 0 && !container_) delete this;
    }

    Device* device() const { return device_; }

    virtual ~DeviceChild() { hooks::ObjectDestroyed(); }

  protected:
    virtual bool Implements(REFIID riid) const = 0;

    HRESULT GetDeviceImpl(IDirect3DDevice9** out) const {
        if (!out) return D3DERR_INVALIDCALL;
        AddDeviceReference(device_);
        *out = DeviceInterface(device_);
        return D3D_OK;
    }

  private:
    Device* device_;
    IUnknown* container_;
    Bindable* bindOwner_;
    const char* interfaceName_;
    ULONG refs_;
    ULONG binds_ = 0;
};

}  // namespace d3d9
