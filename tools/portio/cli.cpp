#include "cli.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <ostream>

#include "ole/ole.h"
#include "ole/registry.h"
#include "portio/portio.h"

namespace portiocli {

namespace {

constexpr const char* kProgId = "VESKO.VeskoCtrl.1";
constexpr DISPID kAddress = 1;
constexpr DISPID kBits = 2;
constexpr DISPID kValue = 3;

// A number as the control's late-bound layer should see it: a 32-bit integer when it is one,
// otherwise a floating value, so the control itself decides (and reports "Overflow").
VARIANT Argument(int64_t v) {
    VARIANT x;
    VariantInit(&x);
    if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max()) {
        x.vt = VT_I4;
        x.lVal = static_cast<LONG>(v);
    } else {
        x.vt = VT_R8;
        x.dblVal = static_cast<double>(v);
    }
    return x;
}

// The failure of one late-bound call in the words the component or the object layer gives.
std::string CallFailure(HRESULT hr, EXCEPINFO& ei) {
    std::string text;
    if (hr == DISP_E_EXCEPTION && ei.bstrDescription != nullptr) {
        text = BstrToUtf8(ei.bstrDescription);
    } else {
        text = HResultMessage(hr);
    }
    SysFreeString(ei.bstrDescription);
    SysFreeString(ei.bstrSource);
    SysFreeString(ei.bstrHelpFile);
    return text;
}

class Session {
public:
    explicit Session(std::ostream& err) : err_(err) {}

    bool Create() {
        CLSID clsid = GUID_NULL;
        HRESULT hr = CLSIDFromProgIDUtf8(kProgId, &clsid);
        if (SUCCEEDED(hr)) {
            hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                  disp_.PutVoid());
        }
        if (hr == CO_E_CLASSSTRING || hr == REGDB_E_CLASSNOTREG) {
            err_ << "portio: the class " << kProgId
                 << " is not registered. Register the component with: olereg VESKO.OCX\n";
            if (const std::string ignored = ole::registry::UserRegistryIgnoredReason();
                !ignored.empty()) {
                err_ << "portio: note: " << ignored << ".\n";
            }
            return false;
        }
        if (hr == E_ACCESSDENIED) {
            // The detail names the module, why it was refused and what to do instead.
            err_ << "portio: cannot create " << kProgId << ": " << ole::LastErrorDetail() << ".\n";
            return false;
        }
        if (FAILED(hr)) {
            err_ << "portio: cannot create " << kProgId << ": " << HResultMessage(hr);
            std::string detail = ole::LastErrorDetail();
            if (!detail.empty()) {
                err_ << " (" << detail << ")";
            }
            err_ << ". Register the component again with: olereg VESKO.OCX\n";
            return false;
        }
        ComPtr<IPersistStreamInit> ps;
        hr = disp_->QueryInterface(IID_IPersistStreamInit, ps.PutVoid());
        if (SUCCEEDED(hr)) {
            hr = ps->InitNew();
        }
        if (FAILED(hr)) {
            err_ << "portio: " << kProgId << " refused a fresh state: " << HResultMessage(hr)
                 << "\n";
            return false;
        }
        return true;
    }

    bool Put(DISPID id, const char* name, int64_t v) {
        VARIANT arg = Argument(v);
        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS p{&arg, &named, 1, 1};
        EXCEPINFO ei{};
        HRESULT hr = disp_->Invoke(id, GUID_NULL, LOCALE_EN_US, DISPATCH_PROPERTYPUT, &p, nullptr,
                                   &ei, nullptr);
        if (FAILED(hr)) {
            err_ << "portio: " << name << " " << v << ": " << CallFailure(hr, ei) << "\n";
            return false;
        }
        return true;
    }

    bool Get(DISPID id, const char* name, LONG* out) {
        DISPPARAMS p{nullptr, nullptr, 0, 0};
        EXCEPINFO ei{};
        VARIANT r;
        VariantInit(&r);
        HRESULT hr =
            disp_->Invoke(id, GUID_NULL, LOCALE_EN_US, DISPATCH_PROPERTYGET, &p, &r, &ei, nullptr);
        if (SUCCEEDED(hr)) {
            hr = VariantChangeType(&r, &r, 0, VT_I4);
        }
        if (FAILED(hr)) {
            err_ << "portio: reading " << name << ": " << CallFailure(hr, ei) << "\n";
            VariantClear(&r);
            return false;
        }
        *out = r.lVal;
        return true;
    }

private:
    std::ostream& err_;
    ComPtr<IDispatch> disp_;
};

std::string Hex(unsigned v) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    do {
        s.insert(s.begin(), digits[v % 16]);
        v /= 16;
    } while (v != 0);
    return "0x" + s;
}

int ListPorts(std::ostream& out) {
    std::vector<portio::ParallelPortStatus> ports = portio::DescribeParallelPorts();
    if (ports.empty()) {
        out << "The kernel knows no parallel port (nothing under /proc/sys/dev/parport).\n"
               "Load the parport_pc driver if the machine has one (modprobe parport_pc), or use "
               "the simulated port space:\n"
               "  olereg --set 'HKEY_CURRENT_USER\\Software\\VESKO' PortAccess sim\n";
        return 0;
    }
    for (const portio::ParallelPortStatus& s : ports) {
        out << s.port.name << "  base " << s.port.base << " (" << Hex(s.port.base) << ")  "
            << s.device << "  ";
        if (s.problem.empty()) {
            out << "served by " << s.backend << "\n";
        } else {
            out << "access refused: " << s.problem << "\n";
        }
    }
    return 0;
}

}  // namespace

const char* const kUsage =
    "usage: portio get ADDRESS [--bits 8|16]\n"
    "       portio put ADDRESS VALUE [--bits 8|16]\n"
    "       portio ports\n"
    "ADDRESS and VALUE are decimal or 0x hexadecimal. The port control keeps the low 16 bits of\n"
    "an address and the low 8 (or, with --bits 16, 16) bits of a value. The port backend is the\n"
    "registry value HKEY_CURRENT_USER\\Software\\VESKO\\PortAccess or VESKO_PORT_ACCESS.\n";

bool ParseNumber(std::string_view text, int64_t* out) {
    if (text.empty()) {
        return false;
    }
    int base = 10;
    std::string digits(text);
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits = digits.substr(2);
        if (digits[0] == '+' || digits[0] == '-') {
            return false;
        }
    }
    if (digits.empty() || std::isspace(static_cast<unsigned char>(digits[0]))) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(digits.c_str(), &end, base);
    if (errno == ERANGE || end == digits.c_str() || *end != '\0') {
        return false;
    }
    *out = v;
    return true;
}

bool ParseArgs(const std::vector<std::string>& args, Command* out, std::string* error) {
    Command c;
    std::vector<std::string> words;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-h" || a == "--help") {
            c.kind = Command::Kind::Help;
            *out = c;
            return true;
        }
        std::string bits;
        if (a == "--bits") {
            if (i + 1 == args.size()) {
                *error = "--bits needs a width: 8 or 16";
                return false;
            }
            bits = args[++i];
        } else if (a.rfind("--bits=", 0) == 0) {
            bits = a.substr(7);
        } else if (a.size() > 1 && a[0] == '-' && !std::isdigit(static_cast<unsigned char>(a[1]))) {
            *error = "unknown option " + a;
            return false;
        } else {
            words.push_back(a);
            continue;
        }
        if (bits != "8" && bits != "16") {
            *error = "--bits takes 8 or 16, not " + bits;
            return false;
        }
        c.bits = std::stoi(bits);
    }
    if (words.empty()) {
        *error = "no command given";
        return false;
    }
    const std::string& verb = words[0];
    size_t want = 0;
    if (verb == "get") {
        c.kind = Command::Kind::Get;
        want = 2;
    } else if (verb == "put") {
        c.kind = Command::Kind::Put;
        want = 3;
    } else if (verb == "ports") {
        c.kind = Command::Kind::Ports;
        want = 1;
    } else {
        *error = "unknown command " + verb;
        return false;
    }
    if (words.size() != want) {
        *error = verb + " takes " + std::to_string(want - 1) + " argument" +
                 (want == 2 ? "" : "s") + ", got " + std::to_string(words.size() - 1);
        return false;
    }
    if (c.kind == Command::Kind::Ports && c.bits != 0) {
        *error = "ports takes no --bits";
        return false;
    }
    if (want >= 2 && !ParseNumber(words[1], &c.address)) {
        *error = "ADDRESS must be a decimal or 0x hexadecimal number, not " + words[1];
        return false;
    }
    if (want == 3 && !ParseNumber(words[2], &c.value)) {
        *error = "VALUE must be a decimal or 0x hexadecimal number, not " + words[2];
        return false;
    }
    *out = c;
    return true;
}

int Run(const Command& command, std::ostream& out, std::ostream& err) {
    switch (command.kind) {
        case Command::Kind::Help:
            out << kUsage;
            return 0;
        case Command::Kind::Ports:
            return ListPorts(out);
        case Command::Kind::Get:
        case Command::Kind::Put:
            break;
    }
    Session s(err);
    if (!s.Create()) {
        return 1;
    }
    if (command.bits != 0 && !s.Put(kBits, "Bits", command.bits)) {
        return 1;
    }
    if (!s.Put(kAddress, "Address", command.address)) {
        return 1;
    }
    if (command.kind == Command::Kind::Put) {
        return s.Put(kValue, "Value", command.value) ? 0 : 1;
    }
    LONG v = 0;
    if (!s.Get(kValue, "Value", &v)) {
        return 1;
    }
    out << v << "\n";
    return 0;
}

}  // namespace portiocli
