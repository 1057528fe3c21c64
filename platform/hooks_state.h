// The state behind the hooks (platform/hooks.h), as the test API reads and changes it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace hooks::state {

void SetFailing(std::string_view callName, bool failing);
int CallCount(std::string_view callName);
// Clears the failing set, the call counts and the tear-down log.
void ResetFaultsAndCounts();

std::vector<std::string> Events();
void ClearEvents();

int LiveObjectCount();

// Runs every reset a part registered.
void ResetParts();

}  // namespace hooks::state
