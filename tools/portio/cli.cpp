/*
 * Turns the words of a command line into a checked Command and carries it out, with text for the
 * user at each stage. ParseArgs fills the Command or gives a one-line reason; Run then either
 * prints usage or a port listing, hands over to the self-test, or does one register access through
 * a Session. A Session creates the control by ProgID and must succeed in Create before Put or Get
 * is called, because both use the interface pointer that Create obtains. Listing ports takes a
 * separate path that makes no Session, so it works while the component is unregistered.
 */
#include "cli.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <ostream>

#include "ole/com.h"
#include "ole/ole.h"
#include "ole/registry.h"
#include "options.h"
#include "portchoice/portchoice.h"
#include "portio/portio.h"
#include "selftest_command.h"
#include "vesko/vesko.h"

namespace portiocli {

namespace {

using vesko::kProgId;
constexpr DISPID kAddress = vesko::DISPID_Address;
constexpr DISPID kBits = vesko::DISPID_Bits;
constexpr DISPID kValue = vesko::DISPID_Value;

// A number as the control's late-bound layer should see it: a 32-bit integer when it is one,
// otherwise a floating value, so the control itself decides (and reports "Overflow").
ole::Variant Argument(int64_t v) {
    // 4294967295 does not fit a 32-bit LONG and travels as a double; casting it to LONG instead
    // would turn it into -1 and hide the overflow from the control.
    if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max()) {
        return ole::Variant::I4(static_cast<LONG>(v));
    }
    return ole::Variant::R8(static_cast<double>(v));
}

// Holds one control instance for one command. Its methods report failure by writing the message to
// err_ and returning false, so a caller only has to stop; err_ is a reference and the stream must
// outlive the session.
class Session {
public:
    explicit Session(std::ostream& err) : err_(err) {}

    bool Create() {
        CLSID clsid = GUID_NULL;
        HRESULT hr = CLSIDFromProgIDUtf8(kProgId, &clsid);
        // Creation is tried only with a resolved class id. Either call leaves its result in hr, so
        // the tests below cover a failed lookup and a failed creation alike.
        if (SUCCEEDED(hr)) {
            hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                  disp_.PutVoid());
        }
        // An unknown ProgID and a class id without a registered server have the same remedy, so
        // they share a message and are separated from the general failure further down.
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
        // A control that supports IPersistStreamInit expects InitNew or Load before it is used.
        // InitNew gives it default property values, so Run has to set Bits and Address after this
        // point; an object without the interface counts as a failure here.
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
        ole::ExcepInfo ei;
        // The temporary Variant lives until the end of the full expression, so the argument stays
        // valid for the whole call.
        const HRESULT hr = PropertyPut(disp_.Get(), id, *Argument(v), &ei, LOCALE_EN_US);
        if (FAILED(hr)) {
            err_ << "portio: " << name << " " << v << ": " << ei.Message(hr) << "\n";
            return false;
        }
        return true;
    }

    bool Get(DISPID id, const char* name, LONG* out) {
        ole::ExcepInfo ei;
        ole::Variant r;
        HRESULT hr = PropertyGet(disp_.Get(), id, &r, &ei, LOCALE_EN_US);
        if (SUCCEEDED(hr)) {
            // The returned variant may hold another numeric type. Reading lVal is meaningful only
            // once the type is VT_I4, and a value that cannot be converted is reported like a
            // failed read, with *out left unchanged.
            hr = r.ChangeType(VT_I4);
        }
        if (FAILED(hr)) {
            err_ << "portio: reading " << name << ": " << ei.Message(hr) << "\n";
            return false;
        }
        *out = r->lVal;
        return true;
    }

private:
    std::ostream& err_;
    ComPtr<IDispatch> disp_;
};

std::string Hex(unsigned v) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    // Remainders come out lowest digit first, hence the insertion at the front: 888 gives 8, then
    // 7, then 3, which reads 0x378. Testing at the end of the loop lets zero produce one digit,
    // 0x0.
    do {
        s.insert(s.begin(), digits[v % 16]);
        v /= 16;
    } while (v != 0);
    return "0x" + s;
}

std::string Joined(const std::vector<std::string>& parts, const char* separator) {
    std::string text;
    for (const auto& part : parts) {
        text += (text.empty() ? "" : separator) + part;
    }
    return text;
}

void PrintDetails(const portio::ParportDetails& d, std::ostream& out) {
    out << "  modes " << (d.modes.empty() ? "not listed by the kernel" : Joined(d.modes, ","))
        << "  interrupt ";
    if (d.irq) {
        out << *d.irq << "\n";
    } else {
        out << "none (the kernel polls the port)\n";
    }
    out << "  drivers ";
    if (d.drivers.empty()) {
        out << "none registered";
    } else {
        out << Joined(d.drivers, ", ");
    }
    out << (d.active.empty() ? ", none holds the port now" : ", held now by " + d.active) << "\n";
    out << "  IEEE 1284 device ID " << (d.deviceId.empty() ? "none read by the kernel" : d.deviceId)
        << "\n";
    // Names what could not be read, so that a "none" in the lines above can be told apart from a
    // value that was unavailable.
    if (!d.unread.empty()) {
        out << "  not read: " << Joined(d.unread, "; ") << "\n";
    }
}

// The status byte of a USB adapter is laid out as a status register; these three bits are the
// ones the adapters report.
std::string StatusText(uint8_t status) {
    // The error bit is active low: a set 0x08 means no error. For example, 0x18 gives "status 0x18
    // (paper present, selected, no error)".
    std::string text = "status " + Hex(status) + " (";
    text += (status & 0x20) != 0 ? "paper out" : "paper present";
    text += (status & 0x10) != 0 ? ", selected" : ", not selected";
    text += (status & 0x08) != 0 ? ", no error" : ", error";
    return text + ")";
}

}  // namespace

void PrintPorts(const std::vector<portio::ParallelPortStatus>& ports,
                const std::vector<portio::UsbPrinter>& usb, std::ostream& out) {
    // An empty list gets advice instead of a blank answer, and the function goes on, because USB
    // adapters can exist on a machine without a parallel port.
    if (ports.empty()) {
        out << "The kernel knows no parallel port (nothing under /proc/sys/dev/parport).\n"
               "Load the parport_pc driver if the machine has one (modprobe parport_pc), or use "
               "the simulated port space:\n"
               "  olereg --set 'HKEY_CURRENT_USER\\Software\\VESKO' PortAccess sim\n";
    }
    for (const portio::ParallelPortStatus& s : ports) {
        out << s.port.name << "  base " << s.port.base << " (" << Hex(s.port.base) << ")  "
            << s.device << "  ";
        if (s.problem.empty()) {
            out << "served by " << s.backend << "\n";
        } else {
            out << "access refused: " << s.problem << "\n";
        }
        PrintDetails(s.details, out);
    }
    for (const portio::UsbPrinter& p : usb) {
        // The status is optional; when there is none, the problem text takes its place on the
        // line.
        out << p.device << "  USB printer adapter  "
            << (p.status ? StatusText(*p.status) : p.problem) << "\n"
            << "  It passes printer data and its status byte only: its lines cannot be set or "
               "read one by one, so portio, its capture and pinlark cannot use it.\n";
    }
}

void PrintSimulatedPorts(const portio::Choice& choice,
                         const std::vector<portio::ParallelPortStatus>& kernel,
                         const std::vector<portio::UsbPrinter>& usb, std::ostream& out) {
    const std::string key = portchoice::kRegistryKey;
    out << "The simulated port space is chosen";
    // Names the setting that made the choice, so the user knows which one to change. A default
    // choice has no setting to name and the sentence simply ends.
    switch (choice.backendFrom) {
        case portio::Choice::From::Environment:
            out << " by the environment variable VESKO_PORT_ACCESS=sim";
            break;
        case portio::Choice::From::Registry:
            out << " by the registry value " << key << "\\PortAccess (sim)";
            break;
        case portio::Choice::From::Default:
            break;
    }
    out << ".\nportio, pinlark and the port control reach these ports of " << choice.simFile
        << ", not the kernel's:\n";
    // The plug and the line faults belong to the choice and not to one port, so they are gathered
    // once and repeated under each simulated port.
    std::vector<std::string> faults;
    if (!choice.simPlug.empty()) {
        faults.push_back("loopback plug " + choice.simPlug);
    }
    if (!choice.simStuck.empty()) {
        faults.push_back("stuck " + choice.simStuck);
    }
    if (!choice.simShort.empty()) {
        faults.push_back("shorted " + choice.simShort);
    }
    std::vector<std::string> modes(portio::kSimulatedPrinterModes.begin(),
                                   portio::kSimulatedPrinterModes.end());
    for (const uint16_t base : portio::kSimulatedPrinterPorts) {
        out << "simulated  base " << base << " (" << Hex(base) << ")  served by sim\n"
            << "  modes " << Joined(modes, ",") << "  interrupt raised by a program playing the "
            << "device (a count at " << base + portio::kSimInterruptOffset << ")\n";
        if (!faults.empty()) {
            out << "  " << Joined(faults, "; ") << "\n";
        }
    }
    // The advice follows the source of the choice: an environment variable has to be changed in
    // the environment, while the other two cases are answered by writing the registry value.
    switch (choice.backendFrom) {
        case portio::Choice::From::Environment:
            out << "To use the kernel's ports, unset VESKO_PORT_ACCESS or set it to auto.\n";
            break;
        case portio::Choice::From::Registry:
        case portio::Choice::From::Default:
            out << "To use the kernel's ports: olereg --set '" << key << "' PortAccess auto\n";
            break;
    }
    // With an empty kernel list PrintPorts would advise switching to the simulation, which is
    // already chosen here, so it is not called.
    if (!kernel.empty()) {
        out << "The kernel's ports, which nothing uses while the simulation is chosen:\n";
        PrintPorts(kernel, usb, out);
    }
}

namespace {

// Finding no port is an answer and not a failure, so the exit status is 0 either way.
int ListPorts(std::ostream& out) {
    const portio::Choice choice = portchoice::Configured();
    if (choice.backend == "sim") {
        PrintSimulatedPorts(choice, portio::DescribeParallelPorts(), portio::ListUsbPrinters(),
                            out);
    } else {
        PrintPorts(portio::DescribeParallelPorts(), portio::ListUsbPrinters(), out);
    }
    return 0;
}

}  // namespace

std::string Usage() {
    std::string text;
    for (const CommandEntry& command : Commands()) {
        // Both leads are seven characters wide, which keeps the commands in one column under the
        // first.
        text += Synopsis(command.verb, text.empty() ? "usage: " : "       ");
    }
    return text +
           "ADDRESS and VALUE are decimal or 0x hexadecimal. The port control keeps the low 16 "
           "bits of\n"
           "an address and the low 8 (or, with --bits 16, 16) bits of a value. The port backend "
           "is the\n"
           "registry value HKEY_CURRENT_USER\\Software\\VESKO\\PortAccess or "
           "VESKO_PORT_ACCESS.\n"
           "selftest checks a loopback plug on the port at BASE (default 888); exit status 0: "
           "every\n"
           "line passes, 1: a line fails, 2: auto found no loopback plug. portio capture --help "
           "tells\n"
           "what the capture options do.\n";
}

bool ParseNumber(std::string_view text, int64_t* out) {
    if (text.empty()) {
        return false;
    }
    int base = 10;
    std::string digits(text);
    // More than two characters are required, so a bare "0x" stays decimal and fails at the x. The
    // base is otherwise fixed at 10: "010" is ten, not octal, and "-0x5" is refused because a sign
    // is accepted only before decimal digits.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits = digits.substr(2);
        if (digits[0] == '+' || digits[0] == '-') {
            return false;
        }
    }
    // strtoll skips leading white space by itself, so it has to be refused before the call.
    if (digits.empty() || std::isspace(static_cast<unsigned char>(digits[0]))) {
        return false;
    }
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // reject a good number. The end pointer catches text without digits and trailing characters
    // such as "12z". Hexadecimal is held to the signed range too: 0xffffffffffffffff is refused.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(digits.c_str(), &end, base);
    if (errno == ERANGE || end == digits.c_str() || *end != '\0') {
        return false;
    }
    *out = v;
    return true;
}

// Works in two passes: the loop takes options out wherever they stand and collects the remaining
// words, then the verb decides how many words there must be. Options can therefore come before or
// after the operands.
base::Status ParseArgs(const std::vector<std::string>& args, Command* out) {
    // Self-test has its own options, so its words must not reach the loop below. It is recognised
    // only as the first word.
    if (!args.empty() && args[0] == "selftest") {
        return ParseSelfTestArgs({args.begin() + 1, args.end()}, out);
    }
    Command c;
    std::vector<std::string> words;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Help ends parsing at once, so later words are not checked, but an error in an earlier
        // word has already been returned.
        if (a == "-h" || a == "--help") {
            c.kind = Command::Kind::Help;
            *out = c;
            return base::Status::Ok();
        }
        // A dash followed by a digit is a negative number, so "put 888 -1" reaches the number
        // parser instead of being refused as an unknown option.
        const bool option =
            a.size() > 1 && a[0] == '-' && !std::isdigit(static_cast<unsigned char>(a[1]));
        // get and put take the same options.
        if (option && FindOption("get", a.substr(0, a.find('='))) == nullptr) {
            return base::Status::Error("unknown option " + a);
        }
        std::string bits;
        if (a == "--bits") {
            if (i + 1 == args.size()) {
                return base::Status::Error("--bits needs a width: 8 or 16");
            }
            bits = args[++i];
        } else if (a.rfind("--bits=", 0) == 0) {
            bits = a.substr(7);
        } else if (option) {
            // An option that the table lists for get but the branches above do not handle ends
            // here, not among the operands.
            return base::Status::Error("unknown option " + a);
        } else {
            words.push_back(a);
            continue;
        }
        // Only these two spellings pass, so std::stoi below cannot throw. If --bits is repeated,
        // the last width wins.
        if (bits != "8" && bits != "16") {
            return base::Status::Error("--bits takes 8 or 16, not " + bits);
        }
        c.bits = std::stoi(bits);
    }
    if (words.empty()) {
        return base::Status::Error("no command given");
    }
    const std::string& verb = words[0];
    // Counts the verb itself, so the messages below subtract one: "get 888 5" reports that get
    // takes 1 argument, got 2.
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
        return base::Status::Error("unknown command " + verb);
    }
    if (words.size() != want) {
        return base::Status::Error(verb + " takes " + std::to_string(want - 1) + " argument" +
                                   (want == 2 ? "" : "s") + ", got " +
                                   std::to_string(words.size() - 1));
    }
    // c.bits is still 0 unless --bits was given, since the option accepts no zero.
    if (c.kind == Command::Kind::Ports && c.bits != 0) {
        return base::Status::Error("ports takes no --bits");
    }
    if (want >= 2 && !ParseNumber(words[1], &c.address)) {
        return base::Status::Error("ADDRESS must be a decimal or 0x hexadecimal number, not " +
                                   words[1]);
    }
    if (want == 3 && !ParseNumber(words[2], &c.value)) {
        return base::Status::Error("VALUE must be a decimal or 0x hexadecimal number, not " +
                                   words[2]);
    }
    *out = c;
    return base::Status::Ok();
}

int Run(const Command& command, std::ostream& out, std::ostream& err) {
    switch (command.kind) {
        case Command::Kind::Help:
            out << Usage();
            return 0;
        case Command::Kind::Ports:
            return ListPorts(out);
        case Command::Kind::SelfTest:
            return RunSelfTest(command, out, err);
        case Command::Kind::Get:
        case Command::Kind::Put:
            break;
    }
    Session s(err);
    if (!s.Create()) {
        return 1;
    }
    // Width and address go in before Value is touched, because the access to Value depends on
    // both. The first failure ends the command, so a refused address never leads to a read or
    // write.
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
