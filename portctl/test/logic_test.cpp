// The control's port logic against a recording backend: exactly one access per read or write of
// Value, at the right port and width, and none for anything else. This program links the
// component's own sources and so plays the module itself.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "PortService.h"
#include "VeskoCtrl.h"
#include "fixtures.h"
#include "kittest/row_name.h"
#include "kittest/scoped_env.h"
#include "ole/module.h"
#include "ole/registry.h"
#include "portchoice/portchoice.h"
#include "vesko/vesko.h"

namespace {

// The tests judge the control by comparing g_log, a list of these records, with the accesses they
// expect. The comparison goes through the defaulted operator==, so order and number count as well
// as content. RecordingPort appends the records. Burst brackets go into the same list as 'b' and
// 'e' with port and value zero, which shows where a burst opens and closes relative to the
// accesses inside it.
struct Access {
    char op;  // 'r' read byte, 'R' read word, 'w' write byte, 'W' write word
    uint16_t port;
    uint32_t value;
    bool operator==(const Access&) const = default;
};

// These three are globals because the openers are plain functions with no access to the fixture.
// Logic::SetUp resets them before each test.
std::vector<Access> g_log;
// Counts opens by OpenRecording; OpenNothing and OpenFakePpdev leave it alone.
int g_opened = 0;
// While this is true, a read or write throws before it is logged, so a refused access leaves no
// record. Burst brackets ignore it.
bool g_refuse = false;

// Records every access; reads answer 0xA5A5 masked to the width.
class RecordingPort : public portio::PortAccess {
public:
    // The top bit of 0xA5 is set, so sign extension would show: the control has to return 165, not
    // -91.
    uint8_t ReadByte(uint16_t port) override {
        Check(port);
        g_log.push_back({'r', port, 0xA5});
        return 0xA5;
    }
    uint16_t ReadWord(uint16_t port) override {
        Check(port);
        g_log.push_back({'R', port, 0xA5A5});
        return 0xA5A5;
    }
    void WriteByte(uint16_t port, uint8_t v) override {
        Check(port);
        g_log.push_back({'w', port, v});
    }
    void WriteWord(uint16_t port, uint16_t v) override {
        Check(port);
        g_log.push_back({'W', port, v});
    }
    std::string Name() const override { return "recording"; }
    // The bracket calls are noexcept, so they skip Check, which throws. They are logged even while
    // g_refuse is set.
    void BeginBurst() noexcept override { g_log.push_back({'b', 0, 0}); }
    void EndBurst() noexcept override { g_log.push_back({'e', 0, 0}); }

private:
    // The control has to pass this text on word for word. For port 888 the tests expect a
    // description that starts "Port 888 through recording: no permission."
    static void Check(uint16_t port) {
        if (g_refuse) {
            throw portio::PortError("Port " + std::to_string(port) +
                                    " through recording: no permission. Join the group.");
        }
    }
};

std::unique_ptr<portio::PortAccess> OpenRecording() {
    ++g_opened;
    return std::make_unique<RecordingPort>();
}

// Throws without touching g_opened. Depending on the call, the control turns this into
// DISP_E_EXCEPTION with the text as description, or into E_FAIL from BeginBurst.
std::unique_ptr<portio::PortAccess> OpenNothing() {
    throw portio::PortError("No parallel port here. Choose the simulation.");
}

// The real ppdev backend over a fake kernel, to see claims across the component boundary.
portio::testing::FakeMachine* g_machine = nullptr;

// Dereferences g_machine, so the pointer has to be set before the first port access under this
// opener, and the opener replaced before the pointer is cleared.
std::unique_ptr<portio::PortAccess> OpenFakePpdev() {
    return portio::Open(portio::Choice{"ppdev", ""}, g_machine->env);
}

class Logic : public testing::Test {
protected:
    // The recording opener goes in before the control exists, so that no access can reach a
    // configured port. The control is made through the class factory, as a container would make
    // it, and InitNew gives it its default state: later tests rely on address 888 and byte width
    // without setting them.
    void SetUp() override {
        vesko::SetPortOpener(&OpenRecording);
        g_log.clear();
        g_opened = 0;
        g_refuse = false;
        ComPtr<IClassFactory> f;
        ASSERT_EQ(DllGetClassObject(vesko::CLSID_Vesko, IID_IClassFactory, f.PutVoid()), S_OK);
        ASSERT_EQ(f->CreateInstance(nullptr, IID_IDispatch, disp_.PutVoid()), S_OK);
        ComPtr<IPersistStreamInit> ps;
        ASSERT_EQ(disp_->QueryInterface(IID_IPersistStreamInit, ps.PutVoid()), S_OK);
        ASSERT_EQ(ps->InitNew(), S_OK);
    }
    // Puts the normal opener back for whatever runs next in this process. The control in disp_ is
    // released afterwards, when the fixture is destroyed.
    void TearDown() override { vesko::SetPortOpener(&vesko::OpenConfiguredPort); }

    // Late-bound property put. Invoke wants the new value as a named argument with the id
    // DISPID_PROPERTYPUT, hence the counts of one argument and one named argument. The value
    // travels as VT_I4 whatever the property's own type is.
    HRESULT Put(DISPID id, LONG v, EXCEPINFO* ei = nullptr) {
        VARIANT x;
        VariantInit(&x);
        x.vt = VT_I4;
        x.lVal = v;
        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS p{&x, &named, 1, 1};
        return disp_->Invoke(id, GUID_NULL, LOCALE_EN_US, DISPATCH_PROPERTYPUT, &p, nullptr, ei,
                             nullptr);
    }
    // Late-bound property get without arguments. The variant is initialised here, so a caller may
    // pass a fresh one.
    HRESULT Get(DISPID id, VARIANT* r, EXCEPINFO* ei = nullptr) {
        DISPPARAMS p{nullptr, nullptr, 0, 0};
        VariantInit(r);
        return disp_->Invoke(id, GUID_NULL, LOCALE_EN_US, DISPATCH_PROPERTYGET, &p, r, ei, nullptr);
    }

    ComPtr<IDispatch> disp_;
};

// One row of the table below: address and bits are put first, then Value is written with value, or
// read and compared with result. A write row leaves result at 0, and a read row leaves value at 0.
struct Case {
    const char* what;
    LONG address;
    LONG bits;
    bool write;
    LONG value;
    Access expected;
    LONG result;  // what a read returns
};

// Test output names the row by the behaviour it checks.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.what;
}

class OneAccess : public Logic, public testing::WithParamInterface<Case> {};

TEST_P(OneAccess, EachValueCallIsExactlyOnePortAccess) {
    const Case& c = GetParam();
    ASSERT_EQ(Put(vesko::DISPID_Address, c.address), S_OK);
    ASSERT_EQ(Put(vesko::DISPID_Bits, c.bits), S_OK);
    // Checked before Value is used, because an access made by the two puts would otherwise be
    // blamed on the Value call.
    ASSERT_TRUE(g_log.empty()) << "setting address and width touches no port";
    if (c.write) {
        ASSERT_EQ(Put(vesko::DISPID_Value, c.value), S_OK);
    } else {
        VARIANT r;
        ASSERT_EQ(Get(vesko::DISPID_Value, &r), S_OK);
        EXPECT_EQ(r.vt, VT_I4);
        EXPECT_EQ(r.lVal, c.result);
    }
    // Comparing with a list of one element also catches a second access, such as a word split into
    // two byte accesses.
    EXPECT_EQ(g_log, std::vector<Access>{c.expected});
}

// The rows cover both directions at both widths and the wrapping of addresses. For example, 66424
// - 65536 = 888, which is 0x378, and -1 cut to 16 bits is 0xFFFF. Values are cut in the same way:
// 0x1FF written as a byte is 0xFF, and 0x12345 written as a word is 0x2345. The word read must
// come back as 42405; sign extension would give -23131.
INSTANTIATE_TEST_SUITE_P(
    Vesko, OneAccess,
    testing::Values(
        Case{"byte_read", 888, 8, false, 0, {'r', 888, 0xA5}, 0xA5},
        Case{"word_read_zero_extends", 888, 16, false, 0, {'R', 888, 0xA5A5}, 0xA5A5},
        Case{"byte_write_keeps_the_low_8_bits", 889, 8, true, 0x1FF, {'w', 889, 0xFF}, 0},
        Case{"word_write_keeps_the_low_16_bits", 889, 16, true, 0x1FF, {'W', 889, 0x1FF}, 0},
        Case{"address_above_65535_wraps", 66424, 8, false, 0, {'r', 0x378, 0xA5}, 0xA5},
        Case{"negative_address_wraps", -1, 16, true, 0x12345, {'W', 0xFFFF, 0x2345}, 0}),
    kittest::RowName());

TEST_F(Logic, PropertiesAndStateTouchNoPort) {
    VARIANT r;
    ASSERT_EQ(Get(vesko::DISPID_Address, &r), S_OK);
    ASSERT_EQ(Get(vesko::DISPID_Bits, &r), S_OK);
    // A width other than 8 or 16 is accepted by the put and still causes no access.
    ASSERT_EQ(Put(vesko::DISPID_Bits, 32), S_OK);
    ComPtr<IPersistStreamInit> ps;
    ASSERT_EQ(disp_->QueryInterface(IID_IPersistStreamInit, ps.PutVoid()), S_OK);
    ComPtr<IStream> stm;
    ASSERT_EQ(CreateStreamOnMemory(nullptr, 0, stm.Put()), S_OK);
    // Saving must write the stored properties without reading Value from the port.
    ASSERT_EQ(ps->Save(stm.Get(), 1), S_OK);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(g_opened, 0) << "the backend opens on the first port access only";
}

TEST_F(Logic, OneBackendServesEveryControlOfTheProcess) {
    VARIANT r;
    ASSERT_EQ(Get(vesko::DISPID_Value, &r), S_OK);
    ComPtr<IClassFactory> f;
    ASSERT_EQ(DllGetClassObject(vesko::CLSID_Vesko, IID_IClassFactory, f.PutVoid()), S_OK);
    ComPtr<IDispatch> second;
    // The second control comes from its own factory request and shares no COM object with disp_,
    // so a single open has to come from state held outside the controls.
    ASSERT_EQ(f->CreateInstance(nullptr, IID_IDispatch, second.PutVoid()), S_OK);
    DISPPARAMS p{nullptr, nullptr, 0, 0};
    ASSERT_EQ(second->Invoke(vesko::DISPID_Value, GUID_NULL, LOCALE_EN_US, DISPATCH_PROPERTYGET, &p,
                             &r, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(g_opened, 1);
    // Both reads reach the shared backend: one open, two records.
    EXPECT_EQ(g_log.size(), 2u);
}

TEST_F(Logic, ARefusedAccessIsAnExceptionWithTheBackendsWords) {
    g_refuse = true;
    struct Step {
        const char* what;
        bool write;
    } steps[] = {{"a refused read", false}, {"a refused write", true}};
    // Reads and writes take different branches in Invoke, so both have to carry the backend's
    // error. Each step starts with an empty EXCEPINFO so that no text can be left over from the
    // step before.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        EXCEPINFO ei{};
        VARIANT r;
        HRESULT hr = s.write ? Put(vesko::DISPID_Value, 1, &ei) : Get(vesko::DISPID_Value, &r, &ei);
        EXPECT_EQ(hr, DISP_E_EXCEPTION);
        EXPECT_EQ(BstrToUtf8(ei.bstrDescription),
                  "Port 888 through recording: no permission. Join the group.");
        EXPECT_EQ(BstrToUtf8(ei.bstrSource), "VESKO.VeskoCtrl.1");
        // DISP_E_EXCEPTION says only that the record was filled in; the error code proper is in
        // scode and must be a failure too.
        EXPECT_TRUE(FAILED(ei.scode));
        // The strings in an EXCEPINFO belong to the caller. SysFreeString accepts null, so fields
        // left unset need no check.
        SysFreeString(ei.bstrDescription);
        SysFreeString(ei.bstrSource);
        SysFreeString(ei.bstrHelpFile);
    }
}

TEST_F(Logic, ABackendThatCannotOpenIsReportedAndTriedAgain) {
    vesko::SetPortOpener(&OpenNothing);
    EXCEPINFO ei{};
    VARIANT r;
    EXPECT_EQ(Get(vesko::DISPID_Value, &r, &ei), DISP_E_EXCEPTION);
    EXPECT_EQ(BstrToUtf8(ei.bstrDescription), "No parallel port here. Choose the simulation.");
    SysFreeString(ei.bstrDescription);
    SysFreeString(ei.bstrSource);
    // With an opener that works, the same control must recover without being created again.
    // OpenNothing does not count, so the 1 below stands for the one open that succeeded.
    vesko::SetPortOpener(&OpenRecording);
    EXPECT_EQ(Get(vesko::DISPID_Value, &r), S_OK);
    EXPECT_EQ(g_opened, 1);
}

// ----- bursts (IPortBurst)

const Access kBegin{'b', 0, 0};
const Access kEnd{'e', 0, 0};

// Uses EXPECT and not ASSERT because a fatal assertion can only be used in a function that returns
// void. The returned pointer holds a reference, so the control stays alive for as long as a caller
// keeps it.
ComPtr<vesko::IPortBurst> BurstOf(IUnknown* control) {
    ComPtr<vesko::IPortBurst> burst;
    EXPECT_EQ(control->QueryInterface(vesko::IID_IPortBurst, burst.PutVoid()), S_OK);
    return burst;
}

// Makes a further control in the same state as disp_, InitNew included, so its address and width
// are the defaults too.
ComPtr<IDispatch> NewControl() {
    ComPtr<IClassFactory> f;
    EXPECT_EQ(DllGetClassObject(vesko::CLSID_Vesko, IID_IClassFactory, f.PutVoid()), S_OK);
    ComPtr<IDispatch> control;
    EXPECT_EQ(f->CreateInstance(nullptr, IID_IDispatch, control.PutVoid()), S_OK);
    ComPtr<IPersistStreamInit> ps;
    EXPECT_EQ(control->QueryInterface(IID_IPersistStreamInit, ps.PutVoid()), S_OK);
    EXPECT_EQ(ps->InitNew(), S_OK);
    return control;
}

// Shorthand for tests that need only the HRESULT on a control of their choice. The flags select
// the arguments: a put passes v as the named value, anything else passes none. The result variant
// is dropped, so a caller checks the effect in the log.
HRESULT Invoke(IDispatch* control, DISPID id, WORD flags, LONG v = 0) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_I4;
    x.lVal = v;
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS put{&x, &named, 1, 1};
    DISPPARAMS get{nullptr, nullptr, 0, 0};
    VARIANT r;
    VariantInit(&r);
    return control->Invoke(id, GUID_NULL, LOCALE_EN_US, flags,
                           flags == DISPATCH_PROPERTYPUT ? &put : &get, &r, nullptr, nullptr);
}

// The burst belongs to the backend the controls share. It is opened through one control, yet the
// write by the second one lands between 'b' and 'e'.
TEST_F(Logic, BurstOnOneControlBracketsTheAccessesOfEveryControl) {
    ComPtr<IDispatch> second = NewControl();
    ComPtr<vesko::IPortBurst> burst = BurstOf(disp_.Get());
    ASSERT_EQ(burst->BeginBurst(), S_OK);
    ASSERT_EQ(Invoke(disp_.Get(), vesko::DISPID_Value, DISPATCH_PROPERTYGET), S_OK);
    ASSERT_EQ(Invoke(second.Get(), vesko::DISPID_Value, DISPATCH_PROPERTYPUT, 3), S_OK);
    ASSERT_EQ(burst->EndBurst(), S_OK);
    EXPECT_EQ(g_log, (std::vector<Access>{kBegin, {'r', 888, 0xA5}, {'w', 888, 3}, kEnd}));
    EXPECT_EQ(g_opened, 1);
}

TEST_F(Logic, BurstIsAnInterfaceOfTheSameObject) {
    ComPtr<vesko::IPortBurst> burst = BurstOf(disp_.Get());
    ComPtr<IUnknown> fromBurst, fromDispatch;
    ASSERT_EQ(burst->QueryInterface(IID_IUnknown, fromBurst.PutVoid()), S_OK);
    ASSERT_EQ(disp_->QueryInterface(IID_IUnknown, fromDispatch.PutVoid()), S_OK);
    // COM identity: whichever interface is asked, IUnknown must give the same pointer. A separate
    // helper object for bursts would fail here.
    EXPECT_EQ(fromBurst.Get(), fromDispatch.Get());
}

TEST_F(Logic, EndWithoutABurstOfThisControlIsRefused) {
    ComPtr<IDispatch> second = NewControl();
    // The temporary interface pointer is released at the end of this statement, but second keeps
    // the control alive, so its burst remains open.
    ASSERT_EQ(BurstOf(second.Get())->BeginBurst(), S_OK);
    EXPECT_EQ(BurstOf(disp_.Get())->EndBurst(), E_UNEXPECTED);
    // Checked while second still exists, since releasing that control would add an 'e' of its own.
    EXPECT_EQ(g_log, std::vector<Access>{kBegin}) << "another control's burst stays open";
}

TEST_F(Logic, BurstThatCannotBeginHoldsNothing) {
    vesko::SetPortOpener(&OpenNothing);
    ComPtr<vesko::IPortBurst> burst = BurstOf(disp_.Get());
    EXPECT_EQ(burst->BeginBurst(), E_FAIL);
    // A failed begin must not be counted: if it were, this end would be accepted, or the release
    // of the control would end a burst that no backend ever began.
    EXPECT_EQ(burst->EndBurst(), E_UNEXPECTED);
    vesko::SetPortOpener(&OpenRecording);
    ASSERT_EQ(Invoke(disp_.Get(), vesko::DISPID_Value, DISPATCH_PROPERTYGET), S_OK);
    // The control still works after the failed begin, and the lone read has no bracket around it.
    EXPECT_EQ(g_log, (std::vector<Access>{{'r', 888, 0xA5}}));
}

TEST_F(Logic, ReleasedControlEndsTheBurstsLeftOpen) {
    ComPtr<IDispatch> second = NewControl();
    {
        // The inner scope matters. This pointer is a reference to the control itself, and while it
        // lived, clearing second would not destroy the control.
        ComPtr<vesko::IPortBurst> burst = BurstOf(second.Get());
        ASSERT_EQ(burst->BeginBurst(), S_OK);
        ASSERT_EQ(burst->BeginBurst(), S_OK);
    }
    // Giving up the burst interface ends nothing; the open bursts belong to the control, not to
    // the pointer they were begun through.
    EXPECT_EQ(g_log, (std::vector<Access>{kBegin, kBegin}));
    // Drops the last reference. The control has to end as many bursts as it began, here two, or
    // the shared backend would stay in a burst with nobody left to end it.
    second = ComPtr<IDispatch>();
    EXPECT_EQ(g_log, (std::vector<Access>{kBegin, kBegin, kEnd, kEnd}));
}

// The whole road on ppdev: three controls on the registers of one port, read as a display does.
TEST_F(Logic, PpdevIsClaimedOncePerBurstAndOncePerLoneAccess) {
    // Declared before the controls, so it is destroyed after them and outlives whatever they do on
    // release.
    portio::testing::FakeMachine machine;
    auto lpt1 = machine.AddParport(0, "888\t1912\n");
    g_machine = &machine;
    vesko::SetPortOpener(&OpenFakePpdev);
    ComPtr<IDispatch> controls[] = {NewControl(), NewControl(), NewControl()};
    // The three controls get 888, 889 and 890, which the call list below shows as the data, status
    // and control registers.
    for (LONG i = 0; i < 3; ++i) {
        ASSERT_EQ(Invoke(controls[i].Get(), vesko::DISPID_Address, DISPATCH_PROPERTYPUT, 888 + i),
                  S_OK);
    }
    ComPtr<vesko::IPortBurst> burst = BurstOf(controls[0].Get());
    ASSERT_EQ(burst->BeginBurst(), S_OK);
    for (const auto& c : controls) {
        ASSERT_EQ(Invoke(c.Get(), vesko::DISPID_Value, DISPATCH_PROPERTYGET), S_OK);
    }
    // Still claimed after three reads: the claim spans the burst and is not given back between
    // accesses.
    EXPECT_TRUE(lpt1->claimed);
    ASSERT_EQ(burst->EndBurst(), S_OK);
    EXPECT_FALSE(lpt1->claimed);
    ASSERT_EQ(Invoke(controls[0].Get(), vesko::DISPID_Value, DISPATCH_PROPERTYPUT, 77), S_OK);
    EXPECT_FALSE(lpt1->claimed);
    EXPECT_EQ(lpt1->data, 77);
    // The first claim covers the three reads of the burst. The lone write of 77 afterwards brings
    // its own claim and release, so two claims serve four accesses.
    EXPECT_EQ(lpt1->calls,
              (std::vector<std::string>{"claim", "read data", "read status", "read control",
                                        "release", "claim", "write data", "release"}));
    // The opener changes before g_machine is cleared, so OpenFakePpdev cannot be called with a
    // null machine.
    vesko::SetPortOpener(&OpenRecording);
    g_machine = nullptr;
}

// ----- plain calls (IPortProperties) against the late-bound ones

enum class Member { GetAddress, PutAddress, GetValue, PutValue };

// One call to make in both ways. The argument matters for the two puts alone. refuse sets
// g_refuse, so the port opens but the access throws; cannotOpen installs OpenNothing, so there is
// no port at all.
struct DirectCase {
    const char* name;
    Member member;
    LONG argument;
    bool refuse;
    bool cannotOpen;
};

// What one call did, whichever way it came: its result, the port accesses, the exception record
// and the Address the control holds afterwards.
struct Outcome {
    HRESULT hr = S_OK;
    LONG result = 0;
    std::vector<Access> log;
    std::string source;
    std::string description;
    SCODE scode = 0;
    LONG addressAfter = 0;
    bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* os) {
    *os << "hr " << std::hex << o.hr << std::dec << ", result " << o.result << ", " << o.log.size()
        << " accesses, source \"" << o.source << "\", description \"" << o.description
        << "\", scode " << std::hex << o.scode << std::dec << ", address " << o.addressAfter;
}

// Makes the row's call through Invoke. A put leaves *result untouched, so it keeps the 0 the
// Outcome starts with, as it does in CallDirect.
HRESULT CallLateBound(IDispatch* control, const DirectCase& c, LONG* result, EXCEPINFO* ei) {
    const bool address = c.member == Member::GetAddress || c.member == Member::PutAddress;
    const DISPID id = address ? vesko::DISPID_Address : vesko::DISPID_Value;
    if (c.member == Member::PutAddress || c.member == Member::PutValue) {
        VARIANT x;
        VariantInit(&x);
        x.vt = VT_I4;
        x.lVal = c.argument;
        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS p{&x, &named, 1, 1};
        return control->Invoke(id, GUID_NULL, LOCALE_EN_US, DISPATCH_PROPERTYPUT, &p, nullptr, ei,
                               nullptr);
    }
    DISPPARAMS p{nullptr, nullptr, 0, 0};
    VARIANT r;
    VariantInit(&r);
    const HRESULT hr =
        control->Invoke(id, GUID_NULL, LOCALE_EN_US, DISPATCH_PROPERTYGET, &p, &r, ei, nullptr);
    *result = r.lVal;
    return hr;
}

// Makes the same call through IPortProperties, where the value and the exception record are
// ordinary parameters and no variant is involved.
HRESULT CallDirect(IDispatch* control, const DirectCase& c, LONG* result, EXCEPINFO* ei) {
    ComPtr<vesko::IPortProperties> p;
    EXPECT_EQ(control->QueryInterface(vesko::IID_IPortProperties, p.PutVoid()), S_OK);
    switch (c.member) {
        case Member::GetAddress:
            return p->GetAddress(result, ei);
        case Member::PutAddress:
            return p->PutAddress(c.argument, ei);
        case Member::GetValue:
            return p->GetValue(result, ei);
        case Member::PutValue:
            break;
    }
    return p->PutValue(c.argument, ei);
}

// One call on a fresh control, the backend set up as the row says.
Outcome OutcomeOf(const DirectCase& c,
                  HRESULT (*call)(IDispatch*, const DirectCase&, LONG*, EXCEPINFO*)) {
    // A fresh control for each call, so that an address put by the late-bound run cannot make the
    // direct run look right.
    ComPtr<IDispatch> control = NewControl();
    vesko::SetPortOpener(c.cannotOpen ? &OpenNothing : &OpenRecording);
    g_refuse = c.refuse;
    g_log.clear();
    Outcome o;
    EXCEPINFO ei{};
    o.hr = call(control.Get(), c, &o.result, &ei);
    // Copied before the address is read back below, so the log holds what the tested call did and
    // nothing else.
    o.log = g_log;
    o.source = BstrToUtf8(ei.bstrSource);
    o.description = BstrToUtf8(ei.bstrDescription);
    o.scode = ei.scode;
    SysFreeString(ei.bstrSource);
    SysFreeString(ei.bstrDescription);
    SysFreeString(ei.bstrHelpFile);
    // The failure setup is undone first, so that the row's failure cannot affect the read-back and
    // the next call starts from the normal backend.
    g_refuse = false;
    vesko::SetPortOpener(&OpenRecording);
    const DirectCase readAddress{"", Member::GetAddress, 0, false, false};
    EXPECT_EQ(CallLateBound(control.Get(), readAddress, &o.addressAfter, nullptr), S_OK);
    return o;
}

class DirectCalls : public Logic, public testing::WithParamInterface<DirectCase> {};

TEST_P(DirectCalls, DoWhatTheLateBoundCallsDo) {
    const DirectCase& c = GetParam();
    const Outcome lateBound = OutcomeOf(c, &CallLateBound);
    const Outcome direct = OutcomeOf(c, &CallDirect);
    // Every field of Outcome takes part. A put of 0x1FF, for instance, must log {'w', 888, 0xFF}
    // both ways, and a refused read must give the same code, source and description with an empty
    // log.
    EXPECT_EQ(direct, lateBound);
    // The rows are chosen so that each shows something: a failure, a value or an access.
    EXPECT_TRUE(FAILED(lateBound.hr) || lateBound.result != 0 || !lateBound.log.empty() ||
                lateBound.addressAfter != vesko::kDefaultAddress);
}

// The row with -70000 shows that Address keeps the full long: both ways must read the same number
// back, since the cut to 16 bits belongs to the port access and not to the property.
INSTANTIATE_TEST_SUITE_P(
    Vesko, DirectCalls,
    testing::Values(
        DirectCase{"address_is_read_without_an_access", Member::GetAddress, 0, false, false},
        DirectCase{"address_is_set_without_an_access", Member::PutAddress, 632, false, false},
        DirectCase{"address_takes_any_long", Member::PutAddress, -70000, false, false},
        DirectCase{"value_read_is_one_input", Member::GetValue, 0, false, false},
        DirectCase{"value_write_keeps_the_low_byte", Member::PutValue, 0x1FF, false, false},
        DirectCase{"refused_read_has_the_backends_words", Member::GetValue, 0, true, false},
        DirectCase{"refused_write_has_the_backends_words", Member::PutValue, 1, true, false},
        DirectCase{"backend_that_cannot_open_is_reported", Member::GetValue, 0, false, true}),
    kittest::RowName());

TEST_F(Logic, PlainCallsAreAnInterfaceOfTheSameObject) {
    ComPtr<vesko::IPortProperties> p;
    ASSERT_EQ(disp_->QueryInterface(vesko::IID_IPortProperties, p.PutVoid()), S_OK);
    ComPtr<IUnknown> fromProperties, fromDispatch;
    ASSERT_EQ(p->QueryInterface(IID_IUnknown, fromProperties.PutVoid()), S_OK);
    ASSERT_EQ(disp_->QueryInterface(IID_IUnknown, fromDispatch.PutVoid()), S_OK);
    EXPECT_EQ(fromProperties.Get(), fromDispatch.Get());
    EXPECT_EQ(p->GetAddress(nullptr, nullptr), E_POINTER);
    // The null check has to come before the port is read. The empty log below proves it, because
    // an input can change the state of a device even when its value is thrown away.
    EXPECT_EQ(p->GetValue(nullptr, nullptr), E_POINTER);
    EXPECT_TRUE(g_log.empty());
}

// AnyPort comes from the user's registry, next to PortAccess, and only from there.
TEST_F(Logic, AnyPortIsReadFromTheRegistry) {
    const char* key = vesko::kSettingsKey;
    EXPECT_FALSE(portchoice::Configured().anyPort);
    ASSERT_EQ(ole::registry::SetValue(key, "AnyPort", "1"), S_OK);
    EXPECT_TRUE(portchoice::Configured().anyPort);
    ASSERT_EQ(ole::registry::SetValue(key, "AnyPort", "0"), S_OK);
    EXPECT_FALSE(portchoice::Configured().anyPort);
}

TEST_F(Logic, TheControlListsItsOnePropertyPage) {
    // Created directly, not through the factory, to reach methods that are not on a COM interface.
    // It is reference counted, so it is given up with InternalRelease and not with delete.
    CVeskoCtrl* ctrl = new CVeskoCtrl;
    ULONG count = 0;
    const CLSID* pages = ctrl->GetPropPageIDs(count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(pages[0], vesko::CLSID_VeskoPropPage);
    ULONG again = 0;
    // The same pointer on each call: the table is shared, so a caller must neither free nor change
    // it.
    EXPECT_EQ(ctrl->GetPropPageIDs(again), pages) << "one module-wide table";
    EXPECT_EQ(ctrl->GetMiscStatus(), 0x20591u);
    EXPECT_EQ(ctrl->GetUserTypeNameID(), 1u);
    CLSID clsid = GUID_NULL;
    EXPECT_EQ(ctrl->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, vesko::CLSID_Vesko);
    ctrl->InternalRelease();
}

}  // namespace

namespace {

// Where no window can be shown (no display, or a module without its window layer) the About box
// and the picture fail with a description and nothing else happens: no crash, no silent success.
class NoWindows : public Logic {
protected:
    // As a member it is constructed before SetUp runs, so the control is already created without a
    // display, and it stays in force through TearDown.
    const kittest::NoDisplay noDisplay_{};
    // The reason for the failure differs by build, so the tests look for the part of the sentence
    // that fits. They search for it as a substring, which leaves the rest of the wording free.
    static const char* ExpectedWords() {
#ifdef OLECTL_HAS_WINDOW_LAYER
        return "No display is available";
#else
        return "without its window layer";
#endif
    }
};

TEST_F(NoWindows, AboutBoxFailsWithADescription) {
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    EXCEPINFO ei{};
    ASSERT_EQ(disp_->Invoke(DISPID_ABOUTBOX, GUID_NULL, LOCALE_EN_US, DISPATCH_METHOD, &none,
                            nullptr, &ei, nullptr),
              DISP_E_EXCEPTION);
    EXPECT_EQ(ei.scode, DISP_E_EXCEPTION);
    EXPECT_NE(BstrToUtf8(ei.bstrDescription).find(ExpectedWords()), std::string::npos)
        << BstrToUtf8(ei.bstrDescription);
    SysFreeString(ei.bstrDescription);
    SysFreeString(ei.bstrSource);
    SysFreeString(ei.bstrHelpFile);
}

TEST_F(NoWindows, PropertiesVerbFailsWithADescription) {
    ComPtr<IOleControlVerbs> verbs;
    ASSERT_EQ(disp_->QueryInterface(IID_IOleControlVerbs, verbs.PutVoid()), S_OK);
    BSTR error = nullptr;
    // This interface has no EXCEPINFO: the text comes back through the BSTR, which the caller must
    // free.
    EXPECT_EQ(verbs->DoVerb(OLEIVERB_PROPERTIES, &error), E_FAIL);
    EXPECT_NE(BstrToUtf8(error).find(ExpectedWords()), std::string::npos) << BstrToUtf8(error);
    SysFreeString(error);
}

#ifndef OLECTL_HAS_WINDOW_LAYER
// Without the window layer there is no device context to give, but a caller that passes one
// anyway gets a failure, never a write through a foreign pointer.
TEST_F(NoWindows, DrawingFailsWithoutTheWindowLayer) {
    ComPtr<IViewObject> view;
    ASSERT_EQ(disp_->QueryInterface(IID_IViewObject, view.PutVoid()), S_OK);
    // Its address is passed as the device context, a non-null handle that a simple null check
    // would let through. If Draw wrote through it, the 0 would change.
    int notAPainter = 0;
    const RECTL r{0, 0, 24, 22};
    EXPECT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr,
                         reinterpret_cast<HDC>(&notAPainter), &r, nullptr, nullptr, 0),
              E_FAIL);
    EXPECT_EQ(notAPainter, 0);
}
#endif

}  // namespace
