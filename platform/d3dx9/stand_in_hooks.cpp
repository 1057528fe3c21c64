#include "platform/d3dx9/stand_in_hooks.h"

#include "platform/hooks.h"

namespace d3dx::stand_in {

bool ShouldFail(const char* callName) {
    return sim::ShouldFail(callName);
}

void ObjectCreated() {
    sim::ObjectCreated();
}

void ObjectDestroyed() {
    sim::ObjectDestroyed();
}

}  // namespace d3dx::stand_in
