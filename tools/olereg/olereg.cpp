// olereg: registers and unregisters component modules in the per-user or the machine-wide
// registry, lists the registered classes, and reads or writes single registry values.
//
//   olereg MODULE              load MODULE and call its DllRegisterServer
//   olereg -u MODULE           load MODULE and call its DllUnregisterServer, then remove any class
//                              still registered for that file
//   olereg --list              the registered classes: class id, ProgID, type name, module
//   olereg --get KEY [NAME]    print one value (NAME omitted or "@": the key's default value)
//   olereg --set KEY NAME VAL  write one value
//   olereg --system ...        any of the above on the machine-wide registry alone; changing it
//                              needs root (unless VESKO_SYSTEM_REGISTRY names another file)
//
// Exit status: 0 on success, 1 when the operation failed, 2 for a wrong command line. Results go
// to standard output, failures to standard error with the HRESULT, its message and what to do.
#include <strings.h>
#include <unistd.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "ole/classreg.h"
#include "ole/module.h"
#include "ole/registry.h"
#include "trust/trust.h"

namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

void Usage(std::ostream& out) {
    out << "Usage: olereg [--system] [-u] MODULE\n"
           "       olereg [--system] --list\n"
           "       olereg [--system] --get KEY [NAME]\n"
           "       olereg [--system] --set KEY NAME VALUE\n"
           "Registers (or with -u unregisters) a component module for this user, lists the\n"
           "registered classes, or reads and writes one registry value. KEY starts with\n"
           "HKEY_CLASSES_ROOT or HKEY_CURRENT_USER (HKCR, HKCU); NAME \"@\" is the default "
           "value.\n"
           "With --system the machine-wide registry, shared by every user, is read or written\n"
           "alone (HKEY_CLASSES_ROOT only); changing it needs root.\n";
}

std::string Code(HRESULT hr) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
    return buf;
}

std::string Describe(HRESULT hr) {
    return HResultMessage(hr) + " (" + Code(hr) + ")";
}

// What a user can do about a failed (un)registration.
std::string Advice(HRESULT hr, bool unregister) {
    const std::string registry = ole::registry::RegistryPath();
    if (hr == SELFREG_E_TYPELIB && unregister) {
        return "The type library's registration could not be removed: the module may not be "
               "registered (see olereg --list), or " +
               registry + " is damaged or in a read-only folder.";
    }
    if (hr == SELFREG_E_TYPELIB) {
        return "The module's type library could not be registered: check that " + registry +
               " is a valid registry file in a writable folder and that the module is intact.";
    }
    if (hr == SELFREG_E_CLASS || hr == REGDB_E_WRITEREGDB || hr == REGDB_E_READREGDB) {
        return "The classes could not be written: check that " + registry +
               " is a valid registry file in a writable folder.";
    }
    if (hr == E_OUTOFMEMORY) {
        return "Close other programs and try again.";
    }
    return "The module reported this failure; rebuild or reinstall it and try again.";
}

std::string Detail() {
    const std::string d = ole::LastErrorDetail();
    return d.empty() ? "" : " (" + d + ")";
}

bool g_system = false;

// The real machine-wide file belongs to root; a file named by VESKO_SYSTEM_REGISTRY is left to its
// own permissions, so installations into a staging root and tests need no root.
bool MayChangeMachineRegistry() {
    return ::geteuid() == 0 || ole::registry::MachineRegistryOverridden();
}

// False (after saying why and what to do) when this write must not start.
bool WriteAllowed(const std::string& retry) {
    if (!g_system || MayChangeMachineRegistry()) {
        return true;
    }
    std::cerr << "olereg: --system changes the registration of every user of this machine and "
                 "needs root. Run it as root, for example: sudo olereg --system "
              << retry << "\n";
    return false;
}

// A module registered machine-wide is loaded by programs that run as root, so it must lie where
// only root can change it. Checked for the real machine-wide file and in any run as root or with
// raised rights; a file named by VESKO_SYSTEM_REGISTRY and written by an ordinary user (a staging
// root) is left alone.
bool MachineWideModuleAllowed(const std::filesystem::path& module) {
    if (::geteuid() != 0 && !trust::ProcessIsPrivileged() &&
        ole::registry::MachineRegistryOverridden()) {
        return true;
    }
    const std::string why = trust::UntrustedReason(module);
    if (why.empty()) {
        return true;
    }
    std::cerr << "olereg: refused to register " << module.string() << " for every user: " << why
              << ". Programs run as root load a machine-wide registration, so its module must lie "
                 "in a folder that only root can change. Install the module into a root-owned "
                 "folder first (the package and cmake --install do), then register the installed "
                 "file with: sudo olereg --system PATH-OF-THE-INSTALLED-MODULE\n";
    return false;
}

// Removes what the module's own DllUnregisterServer left behind: classes that still name this
// file. -1 when the registry could not be changed (after saying why).
long SweepModuleClasses(const std::string& path) {
    size_t removed = 0;
    const HRESULT hr = ole::classreg::UnregisterModuleClasses(path, &removed);
    if (FAILED(hr)) {
        std::cerr << "olereg: cannot remove the classes registered for " << path << ": "
                  << Describe(hr) << Detail() << ".\n";
        return -1;
    }
    return static_cast<long>(removed);
}

int RegisterModule(const std::string& arg, bool unregister) {
    if (!WriteAllowed((unregister ? "-u " : "") + arg)) {
        return kFailed;
    }
    std::error_code ec;
    const std::filesystem::path abs = std::filesystem::absolute(arg, ec);
    const std::string shown = ec ? arg : abs.lexically_normal().string();
    if (!std::filesystem::exists(abs, ec)) {
        std::cerr << "olereg: cannot find the module " << shown
                  << ". Give the path of a component module file such as VESKO.OCX.\n";
        return kFailed;
    }
    if (g_system && !unregister && !MachineWideModuleAllowed(abs.lexically_normal())) {
        return kFailed;
    }
    ole::ModuleEntryPoints entry;
    HRESULT hr = ole::LoadModule(abs.string(), &entry);
    if (hr == E_ACCESSDENIED && unregister) {
        // The module may not run here, but its registrations can still go.
        std::cerr << "olereg: " << shown << " was not loaded" << Detail() << ".\n";
        const long removed = SweepModuleClasses(shown);
        if (removed < 0) {
            return kFailed;
        }
        std::cout << "Removed " << removed << " class registration" << (removed == 1 ? "" : "s")
                  << " of " << shown << " without running its DllUnregisterServer.\n";
        return kOk;
    }
    if (FAILED(hr)) {
        std::cerr << "olereg: cannot load " << shown << ": " << Describe(hr) << Detail()
                  << ". Check that the file is a component module built for this system.\n";
        return kFailed;
    }
    auto fn = unregister ? entry.unregisterServer : entry.registerServer;
    const char* name = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    if (fn == nullptr) {
        std::cerr << "olereg: " << entry.path << " does not export " << name << ", so it cannot "
                  << (unregister ? "unregister" : "register") << " itself.\n";
        return kFailed;
    }
    try {
        hr = fn();
    } catch (...) {
        hr = E_UNEXPECTED;
    }
    // A module's unregistration may stop early (its type library's registration already gone,
    // say) and leave its classes behind; none may go on pointing at a file being removed.
    long swept = 0;
    if (unregister) {
        swept = SweepModuleClasses(entry.path);
        if (swept < 0) {
            return kFailed;
        }
    }
    if (FAILED(hr) && swept > 0) {
        std::cerr << "olereg: note: " << name << " in " << entry.path << " failed: " << Describe(hr)
                  << "; the " << swept << " class" << (swept == 1 ? "" : "es")
                  << " still registered for it were removed.\n";
    } else if (FAILED(hr)) {
        std::cerr << "olereg: " << name << " in " << entry.path << " failed: " << Describe(hr)
                  << ". " << Advice(hr, unregister) << "\n";
        return kFailed;
    }
    std::cout << (unregister ? "Unregistered " : "Registered ") << entry.path;
    if (g_system) {
        std::cout << (unregister ? " from " : " in ") << "the machine-wide registry "
                  << ole::registry::RegistryPath();
    }
    std::cout << ".\n";
    return kOk;
}

int List() {
    std::vector<ole::classreg::RegisteredClass> classes;
    const HRESULT hr = ole::classreg::ListClasses(&classes);
    if (FAILED(hr)) {
        std::cerr << "olereg: cannot read the registry: " << Describe(hr) << Detail() << ".\n";
        return kFailed;
    }
    if (classes.empty()) {
        std::cout << "No classes are registered.\n";
        return kOk;
    }
    size_t progWidth = 6;
    size_t nameWidth = 9;
    for (const auto& c : classes) {
        progWidth = std::max(progWidth, c.progId.size());
        nameWidth = std::max(nameWidth, c.typeName.size());
    }
    auto row = [&](const std::string& a, const std::string& b, const std::string& c,
                   const std::string& d) {
        std::cout << a << std::string(40 - std::min<size_t>(a.size(), 39), ' ') << b
                  << std::string(progWidth + 2 - b.size(), ' ') << c
                  << std::string(nameWidth + 2 - c.size(), ' ') << d << "\n";
    };
    row("CLSID", "ProgID", "Type name", "Module");
    for (const auto& c : classes) {
        row(GuidToString(c.clsid), c.progId.empty() ? "-" : c.progId, c.typeName,
            c.modulePath.empty() ? "-" : c.modulePath);
    }
    return kOk;
}

// "HKCU\Software\VESKO" -> "HKEY_CURRENT_USER\Software\VESKO"; false for an unknown root.
bool NormalizeKey(const std::string& in, std::string* out) {
    static const std::pair<const char*, const char*> kRoots[] = {
        {"HKEY_CLASSES_ROOT", "HKEY_CLASSES_ROOT"},
        {"HKCR", "HKEY_CLASSES_ROOT"},
        {"HKEY_CURRENT_USER", "HKEY_CURRENT_USER"},
        {"HKCU", "HKEY_CURRENT_USER"},
    };
    const size_t slash = in.find('\\');
    const std::string root = in.substr(0, slash);
    for (const auto& [name, full] : kRoots) {
        if (strcasecmp(root.c_str(), name) == 0) {
            *out = full + (slash == std::string::npos ? "" : in.substr(slash));
            return true;
        }
    }
    return false;
}

std::string ValueName(const std::string& name) {
    return name == "@" ? "" : name;
}

int Get(const std::string& keyArg, const std::string& nameArg) {
    std::string key;
    if (!NormalizeKey(keyArg, &key)) {
        std::cerr << "olereg: the key must start with HKEY_CLASSES_ROOT or HKEY_CURRENT_USER.\n";
        return kUsage;
    }
    ole::registry::Tree t;
    const HRESULT hr = ole::registry::Snapshot(&t);
    if (FAILED(hr)) {
        std::cerr << "olereg: cannot read the registry: " << Describe(hr) << Detail() << ".\n";
        return kFailed;
    }
    const auto value = t.GetValue(key, ValueName(nameArg));
    if (!value) {
        std::cerr << "olereg: " << key << " has no value "
                  << (ValueName(nameArg).empty() ? "@ (default)" : "\"" + nameArg + "\"") << ".\n";
        return kFailed;
    }
    std::cout << *value << "\n";
    return kOk;
}

int Set(const std::string& keyArg, const std::string& nameArg, const std::string& data) {
    std::string key;
    if (!NormalizeKey(keyArg, &key) || key.find('\\') == std::string::npos) {
        std::cerr << "olereg: the key must start with HKEY_CLASSES_ROOT or HKEY_CURRENT_USER "
                     "and name a key below it.\n";
        return kUsage;
    }
    if (g_system && key.rfind("HKEY_CLASSES_ROOT\\", 0) != 0) {
        std::cerr << "olereg: the machine-wide registry holds HKEY_CLASSES_ROOT only; settings "
                     "under HKEY_CURRENT_USER belong to each user (drop --system).\n";
        return kUsage;
    }
    if (!WriteAllowed("--set '" + keyArg + "' '" + nameArg + "' '" + data + "'")) {
        return kFailed;
    }
    const HRESULT hr = ole::registry::SetValue(key, ValueName(nameArg), data);
    if (FAILED(hr)) {
        std::cerr << "olereg: cannot write " << key << ": " << Describe(hr) << Detail() << ".\n";
        return kFailed;
    }
    std::cout << "Set " << key << " " << (ValueName(nameArg).empty() ? "@" : nameArg) << ".\n";
    return kOk;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "--system") {
        g_system = true;
        args.erase(args.begin());
        ole::registry::SetWriteScope(ole::registry::Scope::Machine);
    }
    if (args.empty()) {
        Usage(std::cerr);
        return kUsage;
    }
    const std::string& first = args[0];
    if (first == "-h" || first == "--help") {
        Usage(std::cout);
        return kOk;
    }
    if (first == "--list" && args.size() == 1) {
        return List();
    }
    if (first == "--get" && (args.size() == 2 || args.size() == 3)) {
        return Get(args[1], args.size() == 3 ? args[2] : "");
    }
    if (first == "--set" && args.size() == 4) {
        return Set(args[1], args[2], args[3]);
    }
    if (first == "-u" && args.size() == 2) {
        return RegisterModule(args[1], true);
    }
    if (first == "--" && args.size() == 2) {
        return RegisterModule(args[1], false);
    }
    if (args.size() == 1 && !first.empty() && first[0] != '-') {
        return RegisterModule(first, false);
    }
    std::cerr << "olereg: unexpected arguments.\n";
    Usage(std::cerr);
    return kUsage;
}
