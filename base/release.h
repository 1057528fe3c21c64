// Every Direct3D reference is held once and set to null when released.
#pragma once

#include <d3d9.h>

template <typename Interface>
void ReleaseReference(Interface*& reference) {
    if (reference != NULL) {
        reference->Release();
        reference = NULL;
    }
}
