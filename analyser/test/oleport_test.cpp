// OlePort: the calls it makes on a control (ids, flags, argument kinds), the errors it turns into
// messages, and, when the register tool and the module are given, the real VESKO control on the
// simulated port.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "formdata.h"
#include "kittest/row_name.h"
#include "ole/registry.h"
#include "oleport.h"

namespace pinlark {
namespace {

// One call as the control saw it.
struct Call {
    DISPID id;
    WORD flags;
    UINT args;
    UINT named;
    DISPID namedId;
    VARTYPE vt;
    std::string text;  // the argument, as text
};

// A control that records what it is asked and answers as told.
class FakeControl : public IDispatch, public IPersistStreamInit {
public:
    // IUnknown
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        // One object answers for several interfaces, and the flags persists, offersBursts and
        // offersProperties let a test withhold one. IUnknown is answered with the IDispatch
        // pointer, because the class inherits IUnknown twice and COM requires the same identity
        // pointer on each request.
        if (riid == IID_IUnknown || riid == IID_IDispatch) {
            *ppv = static_cast<IDispatch*>(this);
        } else if ((riid == IID_IPersistStreamInit || riid == IID_IPersist) && persists) {
            *ppv = static_cast<IPersistStreamInit*>(this);
        } else if (riid == vesko::IID_IPortBurst && offersBursts) {
            *ppv = static_cast<vesko::IPortBurst*>(&burstFace);
        } else if (riid == vesko::IID_IPortProperties && offersProperties) {
            *ppv = static_cast<vesko::IPortProperties*>(&propertiesFace);
        } else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    // The count is kept but frees nothing: the object lives on the test's stack and starts at 1
    // for the test's own reference, so a test can check that a port gives back what it took.
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }

    // IDispatch
    HRESULT GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        ++namesAsked;
        return E_NOTIMPL;
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* info, UINT*) override {
        Call c{id, flags, params->cArgs, params->cNamedArgs, 0, VT_EMPTY, {}};
        if (params->cNamedArgs > 0) {
            c.namedId = params->rgdispidNamedArgs[0];
        }
        if (params->cArgs > 0) {
            // A property put has one argument, at index 0. It is turned into text here, since the
            // caller's variants need not exist once the call has returned. std::to_string prints a
            // double with six decimals, so 889.0 is recorded as 889.000000.
            const VARIANT& a = params->rgvarg[0];
            c.vt = a.vt;
            c.text = a.vt == VT_BSTR ? BstrToUtf8(a.bstrVal)
                     : a.vt == VT_R8 ? std::to_string(a.dblVal)
                     : a.vt == VT_I4 ? std::to_string(a.lVal)
                                     : "?";
        }
        calls.push_back(c);
        if (failWith != S_OK) {
            return fail(info);
        }
        if (result != nullptr) {
            *result = answer;
        }
        return S_OK;
    }

    // The failure a call is told to have, with its exception record.
    HRESULT fail(EXCEPINFO* info) const {
        // DISP_E_EXCEPTION alone comes with an exception record; other results stand for
        // themselves. With an empty description the string stays null, and the caller has to turn
        // to the deferred fill-in or to scode. The strings pass to the caller, as COM has it for
        // EXCEPINFO.
        if (failWith == DISP_E_EXCEPTION) {
            info->bstrDescription = description.empty() ? nullptr : SysAllocStringUtf8(description);
            info->bstrSource = SysAllocStringUtf8("VESKO");
            info->scode = exceptionCode;
            if (deferred) {
                info->pfnDeferredFillIn = [](EXCEPINFO* e) -> HRESULT {
                    e->bstrDescription = SysAllocStringUtf8("filled in later");
                    return S_OK;
                };
            }
        }
        return failWith;
    }

    // IPersistStreamInit
    HRESULT GetClassID(CLSID* id) override {
        *id = GUID_NULL;
        return S_OK;
    }
    HRESULT IsDirty() override { return S_FALSE; }
    HRESULT Load(IStream* stream) override {
        uint8_t buf[64];
        ULONG n = 0;
        // What counts is the number of bytes delivered, not the size of the buffer. A state of
        // more than 64 bytes would be recorded cut off.
        stream->Read(buf, sizeof buf, &n);
        loaded.assign(buf, buf + n);
        return loadResult;
    }
    HRESULT Save(IStream*, BOOL) override { return E_NOTIMPL; }
    HRESULT GetSizeMax(uint64_t*) override { return E_NOTIMPL; }
    HRESULT InitNew() override { return S_OK; }

    // IPortBurst, logging to `bursts`.
    struct BurstFace : vesko::IPortBurst {
        explicit BurstFace(FakeControl& owner) : owner_(owner) {}
        // The face is a separate member object with its own vtable, but for COM it is part of the
        // control: identity and reference count go to the owner, so releasing the burst pointer
        // releases the control.
        HRESULT QueryInterface(REFIID riid, void** ppv) override {
            return owner_.QueryInterface(riid, ppv);
        }
        ULONG AddRef() override { return owner_.AddRef(); }
        ULONG Release() override { return owner_.Release(); }
        HRESULT BeginBurst() override {
            owner_.bursts.emplace_back("begin");
            return owner_.beginResult;
        }
        HRESULT EndBurst() override {
            owner_.bursts.emplace_back("end");
            return S_OK;
        }
        FakeControl& owner_;
    } burstFace{*this};

    // IPortProperties, logging to `plainCalls` ("PutAddress=888", "GetValue") and answering
    // answer.lVal or the failure.
    struct PropertiesFace : vesko::IPortProperties {
        explicit PropertiesFace(FakeControl& owner) : owner_(owner) {}
        HRESULT QueryInterface(REFIID riid, void** ppv) override {
            return owner_.QueryInterface(riid, ppv);
        }
        ULONG AddRef() override { return owner_.AddRef(); }
        ULONG Release() override { return owner_.Release(); }
        HRESULT GetAddress(LONG* v, EXCEPINFO* e) override { return get("GetAddress", v, e); }
        HRESULT PutAddress(LONG v, EXCEPINFO* e) override { return put("PutAddress", v, e); }
        HRESULT GetValue(LONG* v, EXCEPINFO* e) override { return get("GetValue", v, e); }
        HRESULT PutValue(LONG v, EXCEPINFO* e) override { return put("PutValue", v, e); }

        HRESULT get(const char* what, LONG* v, EXCEPINFO* e) {
            owner_.plainCalls.emplace_back(what);
            *v = owner_.answer.lVal;
            return owner_.failWith != S_OK ? owner_.fail(e) : S_OK;
        }
        HRESULT put(const char* what, LONG v, EXCEPINFO* e) {
            // The value logged is the LONG that arrives, after OlePort's own conversion of text or
            // double. A failure is reported through the same record as in Invoke, which lets the
            // failure cases run over both paths.
            owner_.plainCalls.push_back(std::string(what) + "=" + std::to_string(v));
            return owner_.failWith != S_OK ? owner_.fail(e) : S_OK;
        }
        // This refers to the enclosing control, so a FakeControl has to be passed by reference: in
        // a copy the face would still log to the original.
        FakeControl& owner_;
    } propertiesFace{*this};

    ULONG refs = 1;
    bool persists = true;
    // Off by default, so tests run over Invoke unless they ask for the plain calls.
    bool offersProperties = false;
    std::vector<std::string> plainCalls;
    bool offersBursts = true;
    HRESULT beginResult = S_OK;
    std::vector<std::string> bursts;
    HRESULT loadResult = S_OK;
    std::vector<uint8_t> loaded;
    std::vector<Call> calls;
    int namesAsked = 0;
    VARIANT answer{};
    HRESULT failWith = S_OK;
    std::string description;
    SCODE exceptionCode = 0;
    bool deferred = false;
};

const std::span<const uint8_t> kState = storedPortControl(0).subspan(kClassIdBytes);

std::unique_ptr<OlePort> portOn(FakeControl& control) {
    // The cast picks the IDispatch branch, as a direct conversion to IUnknown would be ambiguous.
    // The port counts references but does not own the control's memory, so a test must declare the
    // control before the port and let it live longer.
    return OlePort::fromObject(static_cast<IDispatch*>(&control), GUID_NULL, kState);
}

TEST(OlePort, LoadsTheSavedStateBytes) {
    FakeControl control;
    auto port = portOn(control);
    EXPECT_EQ(control.loaded, std::vector<uint8_t>(kState.begin(), kState.end()));
}

TEST(OlePort, CallsByDispatchIdWithTheArgumentKinds) {
    FakeControl control;
    auto port = portOn(control);
    port->putAddress("888");
    port->putAddress(889.0);
    port->putValue(8);
    port->putValue("165");
    ASSERT_EQ(control.calls.size(), 4u);
    // Id 1 is the address and id 3 the value. Text goes as a BSTR, a double as VT_R8 and an
    // integer as VT_I4: on this path nothing is converted beforehand, that is left to the control.
    const DISPID ids[] = {1, 1, 3, 3};
    const VARTYPE kinds[] = {VT_BSTR, VT_R8, VT_I4, VT_BSTR};
    const char* texts[] = {"888", "889.000000", "8", "165"};
    for (size_t i = 0; i < 4; ++i) {
        const Call& c = control.calls[i];
        EXPECT_EQ(c.id, ids[i]) << i;
        EXPECT_EQ(c.flags, DISPATCH_PROPERTYPUT) << i;
        EXPECT_EQ(c.args, 1u) << i;
        // By the rules of Automation a property put passes its new value as a named argument with
        // the id DISPID_PROPERTYPUT.
        EXPECT_EQ(c.named, 1u) << i;
        EXPECT_EQ(c.namedId, DISPID_PROPERTYPUT) << i;
        EXPECT_EQ(c.vt, kinds[i]) << i;
        EXPECT_EQ(c.text, texts[i]) << i;
    }
    EXPECT_EQ(control.namesAsked, 0);
}

TEST(OlePort, ControlWithPlainCallsIsCalledThroughThem) {
    FakeControl control;
    control.offersProperties = true;
    control.answer.vt = VT_I4;
    control.answer.lVal = 165;
    auto port = portOn(control);
    port->putAddress("888");
    port->putAddress(889.5);
    port->putValue(8);
    port->putValue(" 165 ");
    EXPECT_EQ(port->address(), 165);
    EXPECT_EQ(port->value(), 165);
    // Converted first as Invoke converts: halves to even, blanks allowed.
    EXPECT_EQ(control.plainCalls,
              (std::vector<std::string>{"PutAddress=888", "PutAddress=890", "PutValue=8",
                                        "PutValue=165", "GetAddress", "GetValue"}));
    EXPECT_TRUE(control.calls.empty());
}

// A failed conversion is the caller's: the control is not called, as Invoke does not call the
// member. The same argument fails again the same way, and a good one in between is taken.
TEST(OlePort, PlainCallsGetNoArgumentThatDoesNotConvert) {
    FakeControl control;
    control.offersProperties = true;
    auto port = portOn(control);
    const char* texts[] = {"LPT1", "LPT1", "632", "99999999999", "632"};
    const char* results[] = {"Type mismatch", "Type mismatch", "", "Overflow", ""};
    // The message starts empty in each round, and an empty one at the end means that the put was
    // accepted. 99999999999 is a number but exceeds 2147483647, hence Overflow and not Type
    // mismatch.
    for (size_t i = 0; i < std::size(texts); ++i) {
        std::string message;
        try {
            port->putAddress(texts[i]);
        } catch (const AutomationError& e) {
            message = e.what();
        }
        EXPECT_EQ(message, results[i]) << texts[i];
    }
    // 632.5 goes to the even 632 and 633.5 to the even 634; 3e9 lies beyond a LONG. NaN does not
    // equal itself, so a repeat of it cannot be recognised by comparing with the last argument,
    // and still it must give Overflow both times.
    const double numbers[] = {3e9, 3e9, 632.5, 632.5, 633.5, std::nan(""), std::nan("")};
    const char* numberResults[] = {"Overflow", "Overflow", "", "", "", "Overflow", "Overflow"};
    for (size_t i = 0; i < std::size(numbers); ++i) {
        std::string message;
        try {
            port->putAddress(numbers[i]);
        } catch (const AutomationError& e) {
            message = e.what();
        }
        EXPECT_EQ(message, numberResults[i]) << numbers[i];
    }
    EXPECT_EQ(control.plainCalls,
              (std::vector<std::string>{"PutAddress=632", "PutAddress=632", "PutAddress=632",
                                        "PutAddress=632", "PutAddress=634"}));
}

TEST(OlePort, GetsConvertTheAnswerToALong) {
    FakeControl control;
    auto port = portOn(control);
    control.answer.vt = VT_I2;
    control.answer.iVal = 165;
    EXPECT_EQ(port->value(), 165);
    control.answer.vt = VT_I4;
    control.answer.lVal = 889;
    EXPECT_EQ(port->address(), 889);
    ASSERT_EQ(control.calls.size(), 2u);
    EXPECT_EQ(control.calls[0].id, 3);
    EXPECT_EQ(control.calls[1].id, 1);
    for (const Call& c : control.calls) {
        // Tested as a bit, because Automation callers may combine the property-get flag with
        // DISPATCH_METHOD, and that is accepted here. A get passes no argument.
        EXPECT_NE(c.flags & DISPATCH_PROPERTYGET, 0);
        EXPECT_EQ(c.args, 0u);
    }
}

struct FailureCase {
    const char* name;
    HRESULT hr;
    const char* description;
    SCODE scode;
    bool deferred;
    const char* message;
};

class OlePortFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(OlePortFailure, BecomesTheMessageTheUserSees) {
    const FailureCase& c = GetParam();
    FakeControl control;
    auto port = portOn(control);
    control.failWith = c.hr;
    control.description = c.description;
    control.exceptionCode = c.scode;
    control.deferred = c.deferred;
    try {
        port->putAddress("LPT1");
        FAIL() << "no error";
    } catch (const AutomationError& e) {
        EXPECT_STREQ(e.what(), c.message);
    }
}

TEST_P(OlePortFailure, BecomesTheSameMessageThroughThePlainCalls) {
    const FailureCase& c = GetParam();
    FakeControl control;
    control.offersProperties = true;
    auto port = portOn(control);
    control.failWith = c.hr;
    control.description = c.description;
    control.exceptionCode = c.scode;
    control.deferred = c.deferred;
    try {
        // The argument has to be one that converts. With LPT1, as in the test above, OlePort would
        // throw its own Type mismatch and the control would not be called, so its failure would
        // not come about.
        port->putAddress("889");
        FAIL() << "no error";
    } catch (const AutomationError& e) {
        EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_EQ(control.plainCalls, std::vector<std::string>{"PutAddress=889"});
    EXPECT_TRUE(control.calls.empty());
}

// A failure with an exception record shows the control's description, or the one filled in on
// request where that is deferred, or the text of scode where there is neither: DISP_E_OVERFLOW
// then reads Overflow. The other results here show their standard text.
INSTANTIATE_TEST_SUITE_P(
    Results, OlePortFailure,
    ::testing::Values(
        FailureCase{"type_mismatch_has_its_standard_text", DISP_E_TYPEMISMATCH, "", 0, false,
                    "Type mismatch"},
        FailureCase{"overflow_has_its_standard_text", DISP_E_OVERFLOW, "", 0, false, "Overflow"},
        FailureCase{"exception_shows_the_controls_description", DISP_E_EXCEPTION,
                    "Port 888: permission denied", 0, false, "Port 888: permission denied"},
        FailureCase{"deferred_description_is_filled_in", DISP_E_EXCEPTION, "", 0, true,
                    "filled in later"},
        FailureCase{"exception_without_text_shows_its_code", DISP_E_EXCEPTION, "", DISP_E_OVERFLOW,
                    false, "Overflow"}),
    kittest::RowName());

TEST(OlePort, ObjectThatCannotLoadStateIsRefused) {
    FakeControl control;
    control.persists = false;
    try {
        portOn(control);
        FAIL() << "no error";
    } catch (const ControlCreateError& e) {
        // The result of the failing step is passed on unchanged, here that of QueryInterface and
        // below that of Load, so the caller can tell the two apart.
        EXPECT_EQ(e.result(), E_NOINTERFACE);
    }
    FakeControl broken;
    broken.loadResult = STG_E_READFAULT;
    try {
        portOn(broken);
        FAIL() << "no error";
    } catch (const ControlCreateError& e) {
        EXPECT_EQ(e.result(), STG_E_READFAULT);
    }
}

TEST(OlePort, ReleasesTheControlItHolds) {
    FakeControl control;
    {
        auto port = portOn(control);
        // More than 1 rather than an exact number, since how many interface pointers the port
        // holds is its own affair; leaving the scope must bring the count back to the test's 1.
        EXPECT_GT(control.refs, 1u);
    }
    EXPECT_EQ(control.refs, 1u);
}

TEST(OlePort, BracketsAccessesWithTheControlsBurst) {
    FakeControl control;
    control.answer.vt = VT_I4;
    auto port = portOn(control);
    ASSERT_NE(port->burst(), nullptr);
    {
        // BurstGuard begins in its constructor and ends in its destructor, so the scope decides
        // what is bracketed. Inside it the log shows the begin without an end; both reads still
        // reach the control as calls.
        const BurstGuard burst(port->burst());
        port->value();
        port->value();
        EXPECT_EQ(control.bursts, (std::vector<std::string>{"begin"}));
    }
    EXPECT_EQ(control.bursts, (std::vector<std::string>{"begin", "end"}));
    EXPECT_EQ(control.calls.size(), 2u);
}

TEST(OlePort, BurstThatCannotBeginIsNeverEnded) {
    FakeControl control;
    control.beginResult = E_FAIL;
    auto port = portOn(control);
    { const BurstGuard burst(port->burst()); }
    // The guard has to remember whether BeginBurst succeeded. An EndBurst after a refused begin
    // would close a burst that was not opened.
    EXPECT_EQ(control.bursts, (std::vector<std::string>{"begin"}));
}

TEST(OlePort, ControlWithoutBurstsGivesNone) {
    FakeControl control;
    control.offersBursts = false;
    auto port = portOn(control);
    EXPECT_EQ(port->burst(), nullptr);
    { const BurstGuard burst(port->burst()); }  // a lone access then; nothing to call
    EXPECT_TRUE(control.bursts.empty());
}

TEST(OlePort, UnregisteredClassIsReportedWithItsId) {
    // The test's registry is empty.
    try {
        // create takes the class id from the front of the stored bytes, and the error carries it
        // along with the result, so that a message can name the class.
        OlePort::create(storedPortControl(0));
        FAIL() << "created";
    } catch (const ControlCreateError& e) {
        EXPECT_EQ(e.result(), REGDB_E_CLASSNOTREG);
        EXPECT_EQ(GuidToString(e.classId()), "{A1B182C3-9DAA-11CF-84EB-444553540000}");
    }
}

// ----- the real control, registered by the register tool into the test's own registry

class Vesko : public ::testing::Test {
protected:
    // GoogleTest calls this once per suite. VeskoBindings inherits it and is a suite of its own,
    // so the registration is made again for it.
    static void SetUpTestSuite() {
        const char* tool = std::getenv("PINLARK_TEST_OLEREG");
        const char* module = std::getenv("PINLARK_TEST_VESKO");
        ASSERT_TRUE(tool != nullptr && module != nullptr) << "register tool and module not given";
        const std::string command = std::string("'") + tool + "' '" + module + "' >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    static int simByte(int port) {
        // The simulated port is a file with one byte per port, at the offset of the port number.
        // Opening it anew for each read avoids a stale buffer; past the end get() gives -1 and not
        // a byte.
        std::ifstream sim(std::getenv("VESKO_SIM_FILE"), std::ios::binary);
        sim.seekg(port);
        return sim.get();
    }
    static void setSimByte(int port, int value) {
        // Opening with in as well as out keeps the existing file from being truncated, so the
        // bytes of the other ports survive. The stream is flushed when it goes out of scope,
        // before the control reads.
        std::fstream sim(std::getenv("VESKO_SIM_FILE"),
                         std::ios::binary | std::ios::in | std::ios::out);
        sim.seekp(port);
        sim.put(static_cast<char>(value));
    }
};

// Run as root, with the class pointing at a copy of the module that another user (uid 65534) owns:
// the control is refused, and the error names the file and the reason for the message box.
TEST_F(Vesko, ModuleAnotherUserPlacedIsRefusedWithTheFileAndTheReason) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to be a privileged process and to act as another user";
    }
    namespace fs = std::filesystem;
    const std::string key =
        "HKEY_CLASSES_ROOT\\CLSID\\{A1B182C3-9DAA-11CF-84EB-444553540000}\\InprocServer32";
    const std::optional<std::string> registered = ole::registry::GetValue(key);
    ASSERT_TRUE(registered.has_value());
    std::string theirs = "/tmp/pinlark-theirs.XXXXXX";
    ASSERT_NE(mkdtemp(theirs.data()), nullptr);
    const std::string module = theirs + "/VESKO.OCX";
    fs::copy_file(*registered, module);
    // Just the directory changes owner; the copied file keeps its own. The refusal is expected all
    // the same, since the owner of a directory can replace the files in it.
    ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
    ASSERT_EQ(ole::registry::SetValue(key, "", module), S_OK);
    HRESULT result = S_OK;
    std::string what;
    try {
        OlePort::create(storedPortControl(0));
    } catch (const ControlCreateError& e) {
        result = e.result();
        what = e.what();
    }
    // The registry is put back and the directory removed before the results are checked, so a
    // failed check does not leave other tests with the wrong module. If create succeeds, result
    // stays S_OK and the first check fails.
    ASSERT_EQ(ole::registry::SetValue(key, "", *registered), S_OK);
    fs::remove_all(theirs);
    EXPECT_EQ(result, E_ACCESSDENIED);
    EXPECT_NE(what.find("refused to load the module " + module), std::string::npos) << what;
    EXPECT_NE(what.find("owned by uid 65534"), std::string::npos) << what;
}

TEST_F(Vesko, StoredStateBindsTheThreeRegisters) {
    for (size_t i = 0; i < 3; ++i) {
        auto port = OlePort::create(storedPortControl(i));
        EXPECT_EQ(port->address(), static_cast<int>(888 + i));
    }
}

TEST_F(Vesko, ReadsAndWritesTheSimulatedPort) {
    auto data = OlePort::create(storedPortControl(0));
    auto status = OlePort::create(storedPortControl(1));
    data->putAddress("632");
    status->putAddress(633.0);
    EXPECT_EQ(data->address(), 632);
    EXPECT_EQ(status->address(), 633);
    data->putValue(8);
    EXPECT_EQ(simByte(632), 8);
    data->putValue(300);  // the port takes the low byte
    EXPECT_EQ(simByte(632), 44);
    data->putValue("165");
    EXPECT_EQ(simByte(632), 165);
    // The byte changes behind the control's back, so value() must go to the port and not return a
    // remembered number.
    setSimByte(633, 128);
    EXPECT_EQ(status->value(), 128);
}

TEST_F(Vesko, OffersBurstsThatBracketARefresh) {
    auto data = OlePort::create(storedPortControl(0));
    auto status = OlePort::create(storedPortControl(1));
    ASSERT_NE(data->burst(), nullptr);
    setSimByte(889, 64);
    {
        const BurstGuard burst(data->burst());
        // A second control reads while the first one's burst is open, as in a refresh, where one
        // burst covers the accesses of three ports.
        EXPECT_EQ(status->value(), 64);
    }
}

// The real control seen without its plain calls, as a control that lacks them: OlePort then
// calls it late-bound. Lives on the stack of the test; the reference count is the inner one's.
class LateBoundOnly : public IUnknown {
public:
    explicit LateBoundOnly(IUnknown* inner) : inner_(inner) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        // The query for the plain calls is refused and the rest goes to the inner control.
        // Interfaces obtained that way belong to the inner object and no longer pass through this
        // wrapper, so IPortProperties stays hidden only from a caller that asks here.
        if (riid == vesko::IID_IPortProperties) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        return inner_->QueryInterface(riid, ppv);
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

private:
    IUnknown* inner_;
};

enum class Put { AddressText, AddressNumber, ValueNumber, ValueText };

struct BindingCase {
    const char* name;
    Put put;
    // A case uses either text or number, according to put; the other one is a filler.
    const char* text;
    double number;
};

class VeskoBindings : public Vesko, public ::testing::WithParamInterface<BindingCase> {
protected:
    // One put on a fresh data-register control, then what the window would see: the message of
    // the failure, or the address and the byte of the port there.
    static std::string outcome(bool plainCalls) {
        const BindingCase& c = GetParam();
        ComPtr<IUnknown> object;
        EXPECT_EQ(CoCreateInstance(vesko::CLSID_Vesko, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                   object.PutVoid()),
                  S_OK);
        // The wrapper borrows the pointer from object, and the port is built on the wrapper, so
        // the order of declaration matters: the port is destroyed first, then the wrapper, then
        // the reference to the control.
        LateBoundOnly lateBound(object.Get());
        auto port =
            OlePort::fromObject(plainCalls ? object.Get() : &lateBound, vesko::CLSID_Vesko, kState);
        // The simulated port outlives the controls. Without this reset a byte written by the first
        // run would still be there in the second and could hide a put that had no effect.
        setSimByte(888, 0);
        try {
            switch (c.put) {
                case Put::AddressText:
                    port->putAddress(c.text);
                    break;
                case Put::AddressNumber:
                    port->putAddress(c.number);
                    break;
                case Put::ValueNumber:
                    port->putValue(static_cast<int32_t>(c.number));
                    break;
                case Put::ValueText:
                    port->putValue(c.text);
                    break;
            }
        } catch (const AutomationError& e) {
            // The address goes into the failure text too, so a put that fails but still moves the
            // control shows up as a difference.
            return std::string("error: ") + e.what() + ", address " +
                   std::to_string(port->address());
        }
        const int address = port->address();
        // An address may be negative or wider than 16 bits. The mask brings it into the port range
        // before it serves as a file offset: -1 becomes 65535.
        return "address " + std::to_string(address) + ", port byte " +
               std::to_string(simByte(address & 0xFFFF));
    }
};

TEST_P(VeskoBindings, PlainCallsGiveWhatTheLateBoundCallsGive) {
    // The late-bound run is the reference. The expected values are not written down; the two paths
    // have to agree, on messages as well as on results.
    const std::string lateBound = outcome(false);
    EXPECT_EQ(outcome(true), lateBound);
}

INSTANTIATE_TEST_SUITE_P(
    Puts, VeskoBindings,
    ::testing::Values(BindingCase{"plain_digits", Put::AddressText, "632", 0},
                      BindingCase{"blanks_and_a_sign", Put::AddressText, " +632 ", 0},
                      BindingCase{"text_half_rounds_down_to_even", Put::AddressText, "632.5", 0},
                      BindingCase{"text_half_rounds_up_to_even", Put::AddressText, "633.5", 0},
                      BindingCase{"exponent", Put::AddressText, "6.32e2", 0},
                      BindingCase{"negative_address", Put::AddressText, "-1", 0},
                      BindingCase{"no_number_is_a_type_mismatch", Put::AddressText, "LPT1", 0},
                      BindingCase{"empty_text", Put::AddressText, "", 0},
                      BindingCase{"text_beyond_a_long_overflows", Put::AddressText, "99999999999",
                                  0},
                      BindingCase{"whole_number", Put::AddressNumber, "", 633},
                      BindingCase{"number_half_rounds_to_even", Put::AddressNumber, "", 632.5},
                      BindingCase{"number_beyond_a_long_overflows", Put::AddressNumber, "", 3e9},
                      BindingCase{"not_a_number_overflows", Put::AddressNumber, "", std::nan("")},
                      BindingCase{"value_keeps_the_low_byte", Put::ValueNumber, "", 300},
                      BindingCase{"value_text", Put::ValueText, "165", 0},
                      BindingCase{"value_text_no_number", Put::ValueText, "x", 0},
                      BindingCase{"value_text_overflows", Put::ValueText, "1e10", 0}),
    kittest::RowName());

TEST_F(Vesko, AddressTextThatIsNoNumberIsATypeMismatch) {
    auto data = OlePort::create(storedPortControl(0));
    try {
        data->putAddress("LPT1");
        FAIL() << "accepted";
    } catch (const AutomationError& e) {
        EXPECT_STREQ(e.what(), "Type mismatch");
    }
    EXPECT_EQ(data->address(), 888);
}

}  // namespace
}  // namespace pinlark
