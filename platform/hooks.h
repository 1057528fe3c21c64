// What the stand-in's parts tell the test machinery, and all they may reach of it: fault points,
// call counts, the tear-down log, live objects, and how a part's simulated state is reset. The
// controls that read and set these are the test API (platform/sim.h), which the product never
// links.
#pragma once

#include <functional>
#include <string_view>

namespace hooks {

// A call is named as the saver calls it ("RegisterClassExA", "CreateDevice",
// "D3DXCompileShader", ...). True when that call is to fail; counts the call either way. The
// failing set starts as WINSIM_FAIL names it.
bool ShouldFail(std::string_view callName);
// Counts a call that cannot be made to fail.
void NoteCall(std::string_view callName);

// Platform objects note their end here ("release IDirect3DDevice9", "DestroyWindow", ...), so
// tests can check the order in which things are let go.
void NoteEvent(std::string_view event);

// Every COM object and window the stand-in creates is counted while it lives.
void ObjectCreated();
void ObjectDestroyed();

// Each part of the platform that keeps simulated-machine state registers how to reset it; a
// reset of the machine runs every registered reset. Register from a static initialiser or on
// first use.
void RegisterReset(std::function<void()> reset);

}  // namespace hooks
