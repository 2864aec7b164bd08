#include <cstdlib>
#include <system_error>

#include "internal.h"

namespace portio {

namespace {

bool IsBlank(const std::string& text) {
    return text.find_first_not_of(" \t\r\n\v\f") == std::string::npos;
}

std::optional<std::string> FromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || IsBlank(value)) {
        return std::nullopt;
    }
    return std::string(value);
}

std::optional<std::string> Given(const std::optional<std::string>& value) {
    if (!value || IsBlank(*value)) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

Choice Resolve(const Settings& fromRegistry) {
    Choice choice;
    if (auto env = FromEnvironment("VESKO_PORT_ACCESS")) {
        choice.backend = detail::NormalizeName(*env);
    } else if (auto reg = Given(fromRegistry.portAccess)) {
        choice.backend = detail::NormalizeName(*reg);
    } else {
        choice.backend = "auto";
    }
    if (auto env = FromEnvironment("VESKO_SIM_FILE"); env && detail::SimFileHonoured(*env)) {
        choice.simFile = *env;
    } else if (auto reg = Given(fromRegistry.simFile)) {
        choice.simFile = *reg;
    } else {
        choice.simFile = detail::DefaultSimFile();
    }
    // Reaching every port is a deliberate choice of the user, so it is made in the registry only.
    choice.anyPort = fromRegistry.anyPort && detail::NormalizeName(*fromRegistry.anyPort) == "1";
    return choice;
}

}  // namespace portio
