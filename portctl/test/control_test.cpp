// The control as a host sees it: created through the registry, called late-bound by dispatch id,
// its state loaded and saved, its port accesses checked in the simulated port space.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "host.h"
#include "kittest/row_name.h"
#include "kittest/scoped_env.h"
#include "ole/com.h"
#include "ole/typelib.h"
#include "vesko/vesko.h"

namespace {

using host::Control;
using vesko::DISPID_Address;
using vesko::DISPID_Bits;
using vesko::DISPID_Value;

// Registration is done once for the suite because creation looks the class up in the registry,
// while the port space is zeroed before each test because the simulation file outlives them.
class VeskoControl : public testing::Test {
protected:
    // Registered as a user would do it, with the register tool in a process of its own.
    static void SetUpTestSuite() { ASSERT_EQ(host::RunOlereg({host::g_modulePath}), 0); }
    void SetUp() override { host::ClearSim(); }
};

TEST_F(VeskoControl, IsCreatedByClassIdAndByProgId) {
    CLSID clsid = GUID_NULL;
    ASSERT_EQ(CLSIDFromProgIDUtf8("VESKO.VeskoCtrl.1", &clsid), S_OK);
    EXPECT_EQ(clsid, vesko::CLSID_Vesko);
    ComPtr<IDispatch> byProgId;
    ASSERT_EQ(
        CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, byProgId.PutVoid()),
        S_OK);
    ComPtr<IDispatch> byClsid;
    ASSERT_EQ(CoCreateInstance(vesko::CLSID_Vesko, nullptr, CLSCTX_INPROC_SERVER,
                               vesko::DIID_DVesko, byClsid.PutVoid()),
              S_OK);
    EXPECT_NE(byProgId.Get(), byClsid.Get()) << "one object per creation request";
}

TEST_F(VeskoControl, AFreshControlHasAddress888AndBits8) {
    Control c;
    EXPECT_EQ(c.GetLong(DISPID_Address), 888);
    EXPECT_EQ(c.GetLong(DISPID_Bits), 8);
}

TEST_F(VeskoControl, LoadsTheSavedStateOfAnInstanceAt889AndSavesTheSameBytes) {
    // Five 4-byte fields and the 2-byte Bits make 22 bytes: 5 * 4 + 2. The extent 1296 by 450 is
    // not read back through a property here, so only the saved bytes show that it was kept.
    const std::string stored = host::VeskoState(0x00010000, 1296, 450, 889, 8);
    ASSERT_EQ(stored.size(), 22u);
    Control c;
    ASSERT_EQ(c.LoadState(stored), S_OK);
    EXPECT_EQ(c.GetLong(DISPID_Address), 889);
    EXPECT_EQ(c.GetLong(DISPID_Bits), 8);
    EXPECT_EQ(c.SaveState(), stored);
}

TEST_F(VeskoControl, AStateOfAnotherVersionIsSavedAsVersion1_0) {
    Control c;
    // Version 0x00020005 is accepted on loading, but saving writes 0x00010000; the other fields go
    // through unchanged.
    ASSERT_EQ(c.LoadState(host::VeskoState(0x00020005, 1296, 450, 890, 8)), S_OK);
    EXPECT_EQ(c.SaveState(), host::VeskoState(0x00010000, 1296, 450, 890, 8));
}

TEST_F(VeskoControl, AShortStateIsRefusedAndTheControlKeepsItsValues) {
    const std::string stored = host::VeskoState(0x00010000, 1296, 450, 889, 16);
    Control c;
    ASSERT_EQ(c.PutLong(DISPID_Address, 632), S_OK);
    // The cut takes only the last byte of Bits, so version, extent and Address could all still be
    // read. As 889 and 16 differ from the control's 632 and 8, a half-applied load would show.
    EXPECT_EQ(c.LoadState(stored.substr(0, 21)), STG_E_READFAULT);
    EXPECT_EQ(c.GetLong(DISPID_Address), 632);
    EXPECT_EQ(c.GetLong(DISPID_Bits), 8);
}

TEST_F(VeskoControl, ALoadedWidthOf4ReadsBackAs4AndAccessesWords) {
    Control c;
    // A loaded width is not filtered as a put one is: 4 is kept and works as a 16-bit access. The
    // low byte is at the address itself and the high byte one port up, so 0x34 and 0x12 read as
    // 0x1234.
    ASSERT_EQ(c.LoadState(host::VeskoState(0x00010000, 1296, 450, 888, 4)), S_OK);
    EXPECT_EQ(c.GetLong(DISPID_Bits), 4);
    host::SetSimByte(888, 0x34);
    host::SetSimByte(889, 0x12);
    EXPECT_EQ(c.GetLong(DISPID_Value), 0x1234);
    ASSERT_EQ(c.PutLong(DISPID_Value, 0xBEEF), S_OK);
    EXPECT_EQ(host::SimByte(888), 0xEF);
    EXPECT_EQ(host::SimByte(889), 0xBE);
}

TEST_F(VeskoControl, BitsAcceptsOnly8And16) {
    struct Case {
        const char* what;
        LONG put;
        LONG expected;
    } cases[] = {
        {"32 is ignored", 32, 16}, {"0 is ignored", 0, 16}, {"-8 is ignored", -8, 16},
        {"8 is taken", 8, 8},      {"16 is taken", 16, 16}, {"24 is ignored", 24, 16},
    };
    Control c;
    ASSERT_EQ(c.PutLong(DISPID_Bits, 16), S_OK);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Back to 16 before each row, so an ignored width reads back as 16 whatever the row before
        // it left.
        ASSERT_EQ(c.PutLong(DISPID_Bits, 16), S_OK);
        EXPECT_EQ(c.PutLong(DISPID_Bits, k.put), S_OK) << "an ignored width is no error";
        EXPECT_EQ(c.GetLong(DISPID_Bits), k.expected);
    }
}

TEST_F(VeskoControl, AnIgnoredWidthLeavesTheStateUnmodified) {
    Control c;
    // A load leaves the state unmodified, which gives the puts below a known start. S_FALSE means
    // not dirty and is a success code too, so the results are compared exactly.
    ASSERT_EQ(c.LoadState(host::VeskoState(0x00010000, 1296, 450, 888, 8)), S_OK);
    ASSERT_EQ(c.IsDirty(), S_FALSE);
    ASSERT_EQ(c.PutLong(DISPID_Bits, 32), S_OK);
    EXPECT_EQ(c.IsDirty(), S_FALSE);
    ASSERT_EQ(c.PutLong(DISPID_Bits, 8), S_OK);
    EXPECT_EQ(c.IsDirty(), S_OK) << "an accepted put marks the state even without a change";
}

// One write of Value, checked byte by byte in the simulated port space.
struct WriteCase {
    const char* what;
    LONG address;
    LONG bits;
    LONG value;
    // Port the access must reach: the low 16 bits of address.
    uint16_t port;
    uint8_t low;
    // True when a second byte must be written at port + 1; only then is high looked at.
    bool word;
    uint8_t high;
};

// Test output names the row by the behaviour it checks.
void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.what;
}

class ValueWrite : public VeskoControl, public testing::WithParamInterface<WriteCase> {};

TEST_P(ValueWrite, ReachesTheRightPortWithTheRightWidth) {
    const WriteCase& k = GetParam();
    // Wraps at the end of the port space: for port 0xFFFF the neighbour is port 0.
    const uint16_t next = static_cast<uint16_t>(k.port + 1);
    // A non-zero marker, so that a byte access wrongly made as a word shows: value 7 would put 0
    // over the 0x5A.
    host::SetSimByte(next, 0x5A);
    Control c;
    ASSERT_EQ(c.PutLong(DISPID_Address, k.address), S_OK);
    ASSERT_EQ(c.PutLong(DISPID_Bits, k.bits), S_OK);
    ASSERT_EQ(c.PutLong(DISPID_Value, k.value), S_OK);
    EXPECT_EQ(host::SimByte(k.port), k.low);
    EXPECT_EQ(host::SimByte(next), k.word ? k.high : 0x5A) << "the neighbour port";
    // The cut to 16 bits happens at the access only: 66424 reads back as 66424, not as 888.
    EXPECT_EQ(c.GetLong(DISPID_Address), k.address) << "the address is kept unchanged";
}

// Worked rows: 0x12345 as a word keeps 0x2345, so 0x45 goes to port 888 and 0x23 to 889; 66424 -
// 65536 is 888, which is 0x378; -1 has the low 16 bits 0xFFFF.
INSTANTIATE_TEST_SUITE_P(
    Vesko, ValueWrite,
    testing::Values(
        WriteCase{"byte_write_drops_the_high_bits", 888, 8, 0x1FF, 888, 0xFF, false, 0},
        WriteCase{"word_write_keeps_16_bits", 888, 16, 0x1FF, 888, 0xFF, true, 0x01},
        WriteCase{"word_write_drops_bits_above_16", 888, 16, 0x12345, 888, 0x45, true, 0x23},
        WriteCase{"address_66424_reaches_port_0x378", 66424, 8, 0xA5, 0x378, 0xA5, false, 0},
        WriteCase{"address_minus_1_reaches_port_0xFFFF", -1, 8, 7, 0xFFFF, 7, false, 0},
        WriteCase{"negative_value_writes_its_low_byte", 632, 8, -1, 632, 0xFF, false, 0}),
    kittest::RowName());

TEST_F(VeskoControl, ReadsAreZeroExtendedNeverNegative) {
    Control c;
    // With sign extension the byte 0xFE would read as -2, and so would the word 0xFFFE; the
    // expected results are 254 and 65534.
    host::SetSimByte(888, 0xFE);
    host::SetSimByte(889, 0xFF);
    EXPECT_EQ(c.GetLong(DISPID_Value), 254);
    ASSERT_EQ(c.PutLong(DISPID_Bits, 16), S_OK);
    EXPECT_EQ(c.GetLong(DISPID_Value), 65534);
}

// Changes the byte behind the control's back twice, so a value kept from the last write or the
// last read would come back stale and fail.
TEST_F(VeskoControl, EveryReadIsAPortInputNothingIsCached) {
    Control c;
    ASSERT_EQ(c.PutLong(DISPID_Address, 889), S_OK);
    ASSERT_EQ(c.PutLong(DISPID_Value, 17), S_OK);
    EXPECT_EQ(c.GetLong(DISPID_Value), 17) << "the simulated port keeps what was written";
    host::SetSimByte(889, 99);  // another program changes the line
    EXPECT_EQ(c.GetLong(DISPID_Value), 99);
    host::SetSimByte(889, 3);
    EXPECT_EQ(c.GetLong(DISPID_Value), 3);
}

TEST_F(VeskoControl, HostsArgumentFormsAreConverted) {
    Control c;
    // The temporary ole::Variant lives until the end of the full expression, so the VARIANT taken
    // from it is valid throughout the call.
    ASSERT_EQ(c.Put(DISPID_Address, *ole::Variant::Text("889")), S_OK);
    EXPECT_EQ(c.GetLong(DISPID_Address), 889);
    ASSERT_EQ(c.Put(DISPID_Address, *ole::Variant::R8(890.0)), S_OK);
    EXPECT_EQ(c.GetLong(DISPID_Address), 890);
    ASSERT_EQ(c.Put(DISPID_Value, *ole::Variant::Text("165")), S_OK);
    EXPECT_EQ(host::SimByte(890), 165);
    // Text that is no number fails in conversion, before the property is touched, so 890 stays.
    EXPECT_EQ(c.Put(DISPID_Address, *ole::Variant::Text("eight hundred")), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(c.GetLong(DISPID_Address), 890);
}

TEST_F(VeskoControl, ARefusedPortAccessReachesTheHostWithItsDescription) {
    Control c;
    // A word at 65535 would need port 65536 for its second byte, which does not exist. It must be
    // refused, not wrapped to port 0, for reads and writes alike.
    ASSERT_EQ(c.PutLong(DISPID_Address, 65535), S_OK);
    ASSERT_EQ(c.PutLong(DISPID_Bits, 16), S_OK);
    VARIANT r;
    std::string description;
    EXPECT_EQ(c.Get(DISPID_Value, &r, &description), DISP_E_EXCEPTION);
    EXPECT_NE(description.find("65535"), std::string::npos) << description;
    EXPECT_NE(description.find("sim"), std::string::npos) << description;
    description.clear();
    EXPECT_EQ(c.PutLong(DISPID_Value, 1, &description), DISP_E_EXCEPTION);
    EXPECT_NE(description.find("65535"), std::string::npos) << description;
}

// A host without a display (this test program has no Qt application of its own either) gets the
// call back at once with a description, never a hang, a crash or a silent success.
TEST_F(VeskoControl, AboutBoxReturnsWithoutAWindowLayer) {
    const kittest::NoDisplay noDisplay;
    Control c;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // Zeroed first, because the strings are freed below whatever Invoke did; SysFreeString accepts
    // null.
    EXCEPINFO ei{};
    EXPECT_EQ(c.Disp()->Invoke(DISPID_ABOUTBOX, GUID_NULL, LOCALE_EN_US, DISPATCH_METHOD, &none,
                               nullptr, &ei, nullptr),
              DISP_E_EXCEPTION);
    // Without a display, or in a build without the window layer: either way it says it cannot
    // show the box.
    EXPECT_NE(BstrToUtf8(ei.bstrDescription).find("show"), std::string::npos)
        << BstrToUtf8(ei.bstrDescription);
    SysFreeString(ei.bstrDescription);
    SysFreeString(ei.bstrSource);
    SysFreeString(ei.bstrHelpFile);
}

TEST_F(VeskoControl, NamesAreResolvedWithoutRegardToCase) {
    Control c;
    struct Case {
        const char16_t* name;
        DISPID id;
    } cases[] = {{u"address", 1}, {u"BITS", 2}, {u"Value", 3}, {u"aboutbox", DISPID_ABOUTBOX}};
    for (const Case& k : cases) {
        LPOLESTR n = const_cast<LPOLESTR>(k.name);
        DISPID id = 0;
        EXPECT_EQ(c.Disp()->GetIDsOfNames(GUID_NULL, &n, 1, LOCALE_EN_US, &id), S_OK);
        EXPECT_EQ(id, k.id);
    }
}

TEST_F(VeskoControl, TypeInformationDescribesTheDispatchInterface) {
    Control c;
    UINT count = 0;
    ASSERT_EQ(c.Disp()->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    ComPtr<ITypeInfo> ti;
    ASSERT_EQ(c.Disp()->GetTypeInfo(0, LOCALE_EN_US, ti.Put()), S_OK);
    BSTR name = nullptr;
    // MEMBERID_NIL asks for the name of the type itself instead of one of its members.
    ASSERT_EQ(ti->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(BstrToUtf8(name), "_DVesko");
    SysFreeString(name);
    LPOLESTR n = const_cast<LPOLESTR>(u"VALUE");
    MEMBERID id = 0;
    ASSERT_EQ(ti->GetIDsOfNames(&n, 1, &id), S_OK);
    EXPECT_EQ(id, DISPID_Value);
    ComPtr<ITypeInfo> none;
    EXPECT_EQ(c.Disp()->GetTypeInfo(1, LOCALE_EN_US, none.Put()), DISP_E_BADINDEX);
}

// Type information is read from the registration as it stands at each request, not from a copy
// kept since the first one: once the component is unregistered, there is none to give.
TEST_F(VeskoControl, TypeInformationFollowsTheRegistration) {
    // Registered again on every way out, for the other tests of this program.
    struct Reregister {
        ~Reregister() { EXPECT_EQ(host::RegisterModule(host::g_modulePath), S_OK); }
    } reregister;
    // Declared after reregister, so the control and the type information are released before the
    // module is registered again, also when an ASSERT returns early.
    Control c;
    ComPtr<ITypeInfo> ti;
    ASSERT_EQ(c.Disp()->GetTypeInfo(0, LOCALE_EN_US, ti.Put()), S_OK);
    // Emptied first, so that the check below tells what the failed request left in the pointer.
    ti.Reset();
    ASSERT_EQ(host::UnregisterModule(host::g_modulePath), S_OK);
    EXPECT_EQ(c.Disp()->GetTypeInfo(0, LOCALE_EN_US, ti.Put()), TYPE_E_LIBNOTREGISTERED);
    EXPECT_FALSE(ti);
    ASSERT_EQ(host::RegisterModule(host::g_modulePath), S_OK);
    EXPECT_EQ(c.Disp()->GetTypeInfo(0, LOCALE_EN_US, ti.Put()), S_OK);
}

TEST_F(VeskoControl, ThePageAnswersForItsClass) {
    ComPtr<IPersist> page;
    // The property page is a class of its own beside the control and is created through the
    // registry in the same way.
    ASSERT_EQ(CoCreateInstance(vesko::CLSID_VeskoPropPage, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IPersist, page.PutVoid()),
              S_OK);
    CLSID clsid = GUID_NULL;
    ASSERT_EQ(page->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, vesko::CLSID_VeskoPropPage);
}

}  // namespace
