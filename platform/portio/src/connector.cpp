/*
 * Looks up a connector line in kLines by name, ignoring ASCII case; null if none matches.
 */
#include "portio/connector.h"

#include "base/text.h"

namespace portio {

const Line* LineNamed(std::string_view name) {
    for (const Line& line : kLines) {
        if (base::EqualsIgnoringAsciiCase(line.name, name)) {
            return &line;
        }
    }
    return nullptr;
}

}  // namespace portio
