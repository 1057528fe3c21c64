/*
 * Forwards failure requests and object counts to the simulated machine's hooks, keeping no state
 * of its own.
 */
#include "platform/d3dx9/stand_in_hooks.h"

#include "platform/hooks.h"

namespace d3dx::stand_in {

bool ShouldFail(const char* callName) {
    return hooks::ShouldFail(callName);
}

void ObjectCreated() {
    hooks::ObjectCreated();
}

void ObjectDestroyed() {
    hooks::ObjectDestroyed();
}

}  // namespace d3dx::stand_in
