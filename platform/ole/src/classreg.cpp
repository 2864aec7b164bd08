/*
 * Keeps class registrations as key trees under HKEY_CLASSES_ROOT and reads them back as a list.
 * The registering and unregistering functions check their arguments first, then make their changes
 * inside one registry::Transact callback, whose bool result reports whether the tree was touched;
 * listing works on a Snapshot instead. A control has two trees, one named by class id and one by
 * ProgID, and each holds a value naming the other. Removal follows the ProgID's CLSID value back
 * to the class, so that a ProgID now owned by another class stays.
 */
#include "ole/classreg.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "error.h"
#include "ole/registry.h"
#include "utf.h"

namespace ole::classreg {

namespace {

const std::string kClsidRoot = "HKEY_CLASSES_ROOT\\CLSID\\";

std::string ClassKey(const CLSID& clsid) {
    return kClsidRoot + GuidToString(clsid);
}

bool HasControlChar(const std::string& s) {
    for (char c : s) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8
        // text would count as control characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return true;
        }
    }
    return false;
}

// A ProgID becomes a key directly under the root: it must stay one key name and must not pass
// for a class id.
bool ValidProgId(const std::string& p) {
    // An empty ProgID must fail here: the callers append it to the root path and delete the tree
    // of that name.
    return !p.empty() && p.find('\\') == std::string::npos && p[0] != '{' && !HasControlChar(p);
}

bool ValidCommon(const std::string& typeName, const std::string& modulePath) {
    // A relative path would name different files depending on the working directory of the process
    // that resolves it.
    if (typeName.empty() || modulePath.empty() || modulePath[0] != '/' ||
        HasControlChar(modulePath)) {
        SetErrorDetail("a class registration needs a type name and an absolute module path");
        return false;
    }
    return true;
}

// Reports one code for any failed transaction, a failed read included; UnregisterModuleClasses
// keeps the read error apart.
HRESULT Write(const std::function<void(registry::Tree&)>& change) {
    const HRESULT hr = registry::Transact([&](registry::Tree& t) {
        change(t);
        return true;
    });
    if (FAILED(hr)) {
        return REGDB_E_WRITEREGDB;
    }
    return S_OK;
}

}  // namespace

// Both checks run before the transaction starts, so a rejected argument leaves existing
// registrations as they were.
HRESULT RegisterControlClass(const ControlClass& cls) {
    ClearErrorDetail();
    if (!ValidCommon(cls.typeName, cls.modulePath)) {
        return E_INVALIDARG;
    }
    if (!ValidProgId(cls.progId)) {
        SetErrorDetail("\"" + cls.progId + "\" is no valid ProgID");
        return E_INVALIDARG;
    }
    const std::string key = ClassKey(cls.clsid);
    const std::string clsidText = GuidToString(cls.clsid);
    const std::string progKey = "HKEY_CLASSES_ROOT\\" + cls.progId;
    return Write([&](registry::Tree& t) {
        // A clean slate, so that registering twice leaves the same keys and no stale ones.
        t.DeleteTree(key);
        t.DeleteTree(progKey);
        t.SetValue(key, "", cls.typeName);
        t.SetValue(key + "\\InprocServer32", "", cls.modulePath);
        t.SetValue(key + "\\ProgID", "", cls.progId);
        // The key's presence is the marker, not its empty value: ListClasses sets isControl from
        // KeyExists.
        t.SetValue(key + "\\Control", "", "");
        t.SetValue(key + "\\MiscStatus", "", "0");
        // Subkey 1 is the status for DVASPECT_CONTENT; the "0" above is the default for the other
        // aspects.
        t.SetValue(key + "\\MiscStatus\\1", "", std::to_string(cls.miscStatus));
        // Module path and bitmap id in one value: "/opt/a.so" with id 101 gives "/opt/a.so, 101".
        t.SetValue(key + "\\ToolboxBitmap32", "",
                   cls.modulePath + ", " + std::to_string(cls.toolboxBitmapId));
        t.SetValue(key + "\\TypeLib", "", GuidToString(cls.typeLib));
        t.SetValue(key + "\\Version", "",
                   std::to_string(cls.typeLibMajor) + "." + std::to_string(cls.typeLibMinor));
        if (cls.insertable) {
            t.SetValue(key + "\\Insertable", "", "");
        }
        t.SetValue(progKey, "", cls.typeName);
        // The back link that both unregister functions compare before they delete a ProgID tree.
        t.SetValue(progKey + "\\CLSID", "", clsidText);
    });
}

// Writes no ProgID and no Control key, so ListClasses reports a page with an empty progId and
// isControl false.
HRESULT RegisterPropertyPageClass(const PropertyPageClass& cls) {
    ClearErrorDetail();
    if (!ValidCommon(cls.typeName, cls.modulePath)) {
        return E_INVALIDARG;
    }
    const std::string key = ClassKey(cls.clsid);
    return Write([&](registry::Tree& t) {
        t.DeleteTree(key);
        t.SetValue(key, "", cls.typeName);
        t.SetValue(key + "\\InprocServer32", "", cls.modulePath);
    });
}

// An empty progId removes just the class key. When neither tree exists the callback returns false,
// as nothing changed.
HRESULT UnregisterClass(REFCLSID clsid, const std::string& progId) {
    ClearErrorDetail();
    if (!progId.empty() && !ValidProgId(progId)) {
        SetErrorDetail("\"" + progId + "\" is no valid ProgID");
        return E_INVALIDARG;
    }
    const std::string key = ClassKey(clsid);
    const std::string clsidText = GuidToString(clsid);
    const HRESULT hr = registry::Transact([&](registry::Tree& t) {
        bool changed = t.DeleteTree(key);
        if (!progId.empty()) {
            const std::string progKey = "HKEY_CLASSES_ROOT\\" + progId;
            const auto owner = t.GetValue(progKey + "\\CLSID", "");
            GUID g{};
            // A ProgID without a CLSID value counts as ours. One whose value names another class,
            // or does not parse as an id, is kept.
            const bool ours = !owner || (GuidFromString(*owner, &g) && g == clsid);
            if (ours && t.DeleteTree(progKey)) {
                changed = true;
            }
        }
        return changed;
    });
    return FAILED(hr) ? REGDB_E_WRITEREGDB : S_OK;
}

namespace {
// The same file, by device and inode, so a registration written through a link still counts.
bool SameFile(const std::string& a, const std::string& b) {
    // Equal text matches without touching the disk, so a module whose file is already deleted can
    // still be unregistered by its recorded path.
    if (a == b) {
        return true;
    }
    struct stat sa {};
    struct stat sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Keys directly below HKEY_CLASSES_ROOT that hold registrations, not ProgIDs.
bool IsRegistrationFolder(const std::string& name) {
    for (const char* c : {"CLSID", "TypeLib", "Interface", "AppID"}) {
        if (EqualsNoCase(name, c)) {
            return true;
        }
    }
    return false;
}
}  // namespace

// Works in two passes: the first deletes the class keys served by the module and collects their
// ids, the second deletes the ProgIDs that point at one of those ids. The count covers classes,
// not ProgIDs.
HRESULT UnregisterModuleClasses(const std::string& modulePath, size_t* removed) {
    ClearErrorDetail();
    if (removed == nullptr) {
        return E_POINTER;
    }
    *removed = 0;
    const HRESULT hr = registry::Transact([&](registry::Tree& t) {
        std::vector<CLSID> gone;
        for (const std::string& name : t.SubKeys("HKEY_CLASSES_ROOT\\CLSID")) {
            const auto server = t.GetValue(kClsidRoot + name + "\\InprocServer32", "");
            CLSID clsid{};
            // The order matters: DeleteTree comes last, so a key is removed after its server
            // matched and its name parsed as a class id.
            if (server && !server->empty() && SameFile(*server, modulePath) &&
                GuidFromString(name, &clsid) && t.DeleteTree(kClsidRoot + name)) {
                gone.push_back(clsid);
            }
        }
        if (gone.empty()) {
            return false;
        }
        for (const std::string& name : t.SubKeys("HKEY_CLASSES_ROOT")) {
            if (IsRegistrationFolder(name)) {
                continue;
            }
            const auto owner = t.GetValue("HKEY_CLASSES_ROOT\\" + name + "\\CLSID", "");
            GUID g{};
            // Here a ProgID without a CLSID value stays, unlike in UnregisterClass, since nothing
            // ties it to this module.
            if (owner && GuidFromString(*owner, &g) &&
                std::find(gone.begin(), gone.end(), g) != gone.end()) {
                t.DeleteTree("HKEY_CLASSES_ROOT\\" + name);
            }
        }
        *removed = gone.size();
        return true;
    });
    // The callback sets the count before the transaction has finished, so a failure has to take it
    // back to zero.
    if (FAILED(hr)) {
        *removed = 0;
        return hr == REGDB_E_READREGDB ? hr : REGDB_E_WRITEREGDB;
    }
    return S_OK;
}

// A failed snapshot leaves *out as it was; the old contents are cleared after the snapshot
// succeeds.
HRESULT ListClasses(std::vector<RegisteredClass>* out) {
    ClearErrorDetail();
    if (out == nullptr) {
        return E_POINTER;
    }
    registry::Tree t;
    const HRESULT hr = registry::Snapshot(&t);
    if (FAILED(hr)) {
        return hr;
    }
    out->clear();
    for (const std::string& name : t.SubKeys("HKEY_CLASSES_ROOT\\CLSID")) {
        RegisteredClass c;
        // Keys under CLSID whose names are no class id are skipped. Missing values below become
        // empty strings, so an incomplete registration is still listed.
        if (!GuidFromString(name, &c.clsid)) {
            continue;
        }
        const std::string key = kClsidRoot + name;
        c.typeName = t.GetValue(key, "").value_or("");
        c.progId = t.GetValue(key + "\\ProgID", "").value_or("");
        c.modulePath = t.GetValue(key + "\\InprocServer32", "").value_or("");
        c.isControl = t.KeyExists(key + "\\Control");
        c.key = name;
        out->push_back(std::move(c));
    }
    return S_OK;
}

}  // namespace ole::classreg
