// safe_file_probe ACTION PATH [TEXT]: one change of a file through the safe-file rules, nothing
// else, so the tests can run it as any account against files another account planted.
// ACTION is "output" (create or empty in place, then write TEXT), "replace" (write TEXT to a new
// file renamed over PATH) or "remove". Exit status: 0 done, 1 refused (the reason on stderr),
// 2 usage.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "base/status.h"
#include "trust/safe_file.h"

int main(int argc, char* argv[]) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: safe_file_probe output|replace|remove PATH [TEXT]\n");
        return 2;
    }
    const std::string_view action = argv[1];
    const std::string path = argv[2];
    const std::string text = argc == 4 ? argv[3] : "";
    base::Status done = base::Status::Ok();
    if (action == "output") {
        const base::Result<trust::UniqueFd> fd = trust::OpenOutput(path, 0644);
        if (!fd.IsOk()) {
            done = fd.GetStatus();
        } else if (::write(fd.Value().Get(), text.data(), text.size()) !=
                   static_cast<ssize_t>(text.size())) {
            done = base::Status::Error("the text cannot be written");
        }
    } else if (action == "replace") {
        done = trust::ReplaceFile(path, text, 0644);
    } else if (action == "remove") {
        done = trust::RemoveEntry(path);
    } else {
        std::fprintf(stderr, "safe_file_probe: unknown action %s\n", argv[1]);
        return 2;
    }
    if (!done.IsOk()) {
        std::fprintf(stderr, "Cannot change %s: %s.\n", path.c_str(), done.Message().c_str());
        return 1;
    }
    return 0;
}
