// What only the Linux stand-in does around D3DX9's entry points: named calls made to fail on
// request and a count of the objects alive. The Windows build links an empty version
// (windows/stand_in_hooks.cpp), so the library's other files are the same on both sides.
#pragma once

namespace d3dx::stand_in {

// Whether the call named as the saver calls it ("D3DXCompileShader") is to fail this time.
bool ShouldFail(const char* callName);
void ObjectCreated();
void ObjectDestroyed();

}  // namespace d3dx::stand_in
