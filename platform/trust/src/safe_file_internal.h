// What the safe-file functions share among their sources; not for use outside platform/trust.
#pragma once

#include <sys/stat.h>

#include <string>

#include "base/status.h"

namespace trust::internal {

std::string ErrnoText(int error);
// Sets errno with the refusal, so every refusal is one statement.
base::Status Refuse(int error, std::string text);
bool SameFile(const struct stat& a, const struct stat& b);

}  // namespace trust::internal
