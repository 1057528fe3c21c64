// Reference counting shared by D3DX9's COM objects: one interface, answered to under IUnknown
// and its own IID, alive until its last reference is released. Compiled against the Windows
// headers as well as the stand-in's, so it leans on nothing but the interface and the hooks.
#pragma once

#include <d3dx9.h>

#include "platform/d3dx9/stand_in_hooks.h"

namespace d3dx {

template <class Interface, const IID& kInterfaceId>
class ComObject : public Interface {
  public:
    ComObject() { stand_in::ObjectCreated(); }
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;
    virtual ~ComObject() { stand_in::ObjectDestroyed(); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == kInterfaceId) {
            AddRef();
            *object = static_cast<Interface*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }

    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

  private:
    ULONG references_ = 1;
};

}  // namespace d3dx
