// Writes package files for the reader in unpackage/clsUnPackage.h: the magic "QZFP", three zero
// bytes, the count, one record per file (name length, size as signed 32-bit little-endian), the
// names, then the files' bytes.
//
// Contract: every limit of the format, and every name by the reader's own rule (PackageName.h),
// is checked before anything is written. The package is written under a temporary name next to
// `out` and renamed into place only when complete, so a failure never leaves a partial package
// nor touches an earlier file at `out`. An earlier package keeps its permission bits and, where
// the process may set it, its owner; one the process may not write is refused. Only where the
// folder takes no new file is a writable earlier package written in place (see
// unpacker::FileSystem::CreateTarget).
#pragma once

#include <string>
#include <vector>

namespace mkpackage {

struct PackageInput {
    std::string name;  // stored in the package
    std::string path;  // where the bytes come from
};

// Empty on success; otherwise a message that says what is wrong and what to do.
std::string WritePackage(const std::string& out, const std::vector<PackageInput>& inputs);

// Messages for names that hide an earlier entry (the reader takes the last of names that are
// equal with letter case ignored). Empty when every name is distinct.
std::vector<std::string> HiddenNameWarnings(const std::vector<PackageInput>& inputs);

// The base name of a path, as stored by the command-line tool.
std::string BaseName(const std::string& path);

}  // namespace mkpackage
