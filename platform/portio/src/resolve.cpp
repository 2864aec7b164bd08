#include <cstdlib>
#include <system_error>

#include "internal.h"
#include "trust/trust.h"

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

// The environment's value, else the registry's, else empty.
std::string Chosen(const char* variable, const std::optional<std::string>& fromRegistry) {
    if (auto env = FromEnvironment(variable)) {
        return *env;
    }
    return Given(fromRegistry).value_or(std::string());
}

}  // namespace

Choice Resolve(const Settings& fromRegistry) {
    Choice choice;
    if (auto env = FromEnvironment("VESKO_PORT_ACCESS")) {
        choice.backend = detail::NormalizeName(*env);
        choice.backendFrom = Choice::From::Environment;
    } else if (auto reg = Given(fromRegistry.portAccess)) {
        choice.backend = detail::NormalizeName(*reg);
        choice.backendFrom = Choice::From::Registry;
    } else {
        choice.backend = "auto";
    }
    // A privileged process never sees a variable that names a file (trust::PathVariable).
    if (const char* env = trust::PathVariable("VESKO_SIM_FILE"); env != nullptr && !IsBlank(env)) {
        choice.simFile = env;
    } else if (auto reg = Given(fromRegistry.simFile)) {
        choice.simFile = *reg;
    } else {
        choice.simFile = detail::DefaultSimFile();
    }
    // The simulated plug and faults name no file and reach no hardware: they only change what
    // this process's own simulation reads. So, like VESKO_PORT_ACCESS, they are honoured in a
    // privileged process too.
    choice.simPlug = Chosen("VESKO_SIM_PLUG", fromRegistry.simPlug);
    choice.simStuck = Chosen("VESKO_SIM_STUCK", fromRegistry.simStuck);
    choice.simShort = Chosen("VESKO_SIM_SHORT", fromRegistry.simShort);
    // Reaching every port is a deliberate choice of the user, so it is made in the registry only.
    choice.anyPort = fromRegistry.anyPort && detail::NormalizeName(*fromRegistry.anyPort) == "1";
    return choice;
}

}  // namespace portio
