// Test seams of the registry file, so tests can show that a failure at any step of a write leaves
// the old file whole. Not for production code.
#pragma once

#include <functional>

namespace ole::registry::internal {

enum class WriteStep { CreateTemp, WriteTemp, SyncTemp, Rename };

// Called before each step of a write; returning false makes that step fail as if the system had
// refused it. Pass an empty function to remove the hook.
void SetWriteFaultHook(std::function<bool(WriteStep)> hook);

}  // namespace ole::registry::internal
