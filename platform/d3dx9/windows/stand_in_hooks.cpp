// On Windows there is no simulated machine: no call is made to fail and nothing is counted.
#include "platform/d3dx9/stand_in_hooks.h"

namespace d3dx::stand_in {

bool ShouldFail(const char*) {
    return false;
}

void ObjectCreated() {}

void ObjectDestroyed() {}

}  // namespace d3dx::stand_in
