// Saved state: the compact form, load / save / reset, and refusal of short states.
#include <gtest/gtest.h>

#include <string>

#include "testctrl.h"

namespace {

// Checks how a control's saved state is written to and read from a byte stream. The Persist tests
// make a control through its class factory, reach it both by its IPersistStreamInit reference and
// by a plain pointer to the same object, and compare saved bytes with a string laid out by hand.
// Save and Load wrap a memory stream around those bytes. The PropExchange tests drive the exchange
// objects directly, without a control. The plain pointer owns nothing and holds only as long as
// the reference does.
struct Made {
    ComPtr<IPersistStreamInit> ps;
    CTestCtrl* ctrl = nullptr;
};

Made MakeControl() {
    Made m;
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(AfxDllGetClassObject(CLSID_TestCtrl, IID_IClassFactory, factory.PutVoid()), S_OK);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IPersistStreamInit, m.ps.PutVoid()), S_OK);
    // Picks up the object that CreateInstance has just made, so no other control may be created in
    // between.
    m.ctrl = CTestCtrl::s_pLastMade;
    return m;
}

// Gives the low n bytes of v, least significant first: Le(0x00020003, 4) is 03 00 02 00.
std::string Le(uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
    return s;
}

// Laid out by hand: version, extent cx, cy, stock mask, Count (4 bytes), Width (2 bytes).
std::string State(uint32_t version, LONG cx, LONG cy, uint32_t mask, LONG count, SHORT width) {
    // The casts keep the bit pattern of negative values: a width of -2 becomes 0xFFFE and is
    // written as FE FF. A whole state takes 5 * 4 + 2 = 22 bytes.
    return Le(version, 4) + Le(static_cast<uint32_t>(cx), 4) + Le(static_cast<uint32_t>(cy), 4) +
           Le(mask, 4) + Le(static_cast<uint32_t>(count), 4) + Le(static_cast<uint16_t>(width), 2);
}

std::string Save(IPersistStreamInit* ps, BOOL clearDirty = TRUE) {
    ComPtr<IStream> stm;
    EXPECT_EQ(CreateStreamOnMemory(nullptr, 0, stm.Put()), S_OK);
    EXPECT_EQ(ps->Save(stm.Get(), clearDirty), S_OK);
    std::string out;
    EXPECT_EQ(GetMemoryStreamBytes(stm.Get(), &out), S_OK);
    return out;
}

HRESULT Load(IPersistStreamInit* ps, const std::string& bytes) {
    ComPtr<IStream> stm;
    EXPECT_EQ(CreateStreamOnMemory(bytes.data(), bytes.size(), stm.Put()), S_OK);
    return ps->Load(stm.Get());
}

TEST(Persist, FreshStateTakesEveryDefault) {
    Made m = MakeControl();
    // Moved away from the default first, so the 7 below shows that InitNew assigned it.
    m.ctrl->m_count = 99;
    ASSERT_EQ(m.ps->InitNew(), S_OK);
    EXPECT_EQ(m.ctrl->m_count, 7);
    EXPECT_EQ(m.ctrl->m_width, 16);
    EXPECT_EQ(Save(m.ps.Get()), State(kTestCtrlVersion, COleControl::kDefaultExtentX,
                                      COleControl::kDefaultExtentY, 0, 7, 16));
}

TEST(Persist, LoadReadsTheValuesInExchangeOrderAndSaveWritesThemBack) {
    Made m = MakeControl();
    const std::string stored = State(kTestCtrlVersion, 1296, 450, 0, -123456, -2);
    ASSERT_EQ(Load(m.ps.Get(), stored), S_OK);
    EXPECT_EQ(m.ctrl->m_count, -123456);
    EXPECT_EQ(m.ctrl->m_width, -2);
    LONG cx = 0;
    LONG cy = 0;
    m.ctrl->GetControlSize(&cx, &cy);
    EXPECT_EQ(cx, 1296);
    EXPECT_EQ(cy, 450);
    EXPECT_EQ(Save(m.ps.Get()), stored);
    uint64_t size = 0;
    // The maximum is exact for this control: the same 22 bytes that a save writes.
    ASSERT_EQ(m.ps->GetSizeMax(&size), S_OK);
    EXPECT_EQ(size, stored.size());
}

TEST(Persist, AStateOfAnotherVersionIsSavedAsTheCurrentVersion) {
    Made m = MakeControl();
    ASSERT_EQ(Load(m.ps.Get(), State(0x00010000, 100, 200, 0, 5, 8)), S_OK);
    EXPECT_EQ(m.ctrl->GetVersionLoaded(), 0x00010000u);
    // Only the version word changes on the way through; extent, Count and Width come back as
    // loaded.
    EXPECT_EQ(Save(m.ps.Get()), State(kTestCtrlVersion, 100, 200, 0, 5, 8));
}

TEST(Persist, ALoadedStockMaskIsReadPastAndSavedAsNone) {
    Made m = MakeControl();
    // Every mask bit is set, yet no stock values follow it: Count and Width are still taken from
    // the very next bytes, as 3 and 4.
    ASSERT_EQ(Load(m.ps.Get(), State(kTestCtrlVersion, 1, 2, 0xFFFFFFFF, 3, 4)), S_OK);
    EXPECT_EQ(m.ctrl->m_count, 3);
    EXPECT_EQ(Save(m.ps.Get()), State(kTestCtrlVersion, 1, 2, 0, 3, 4));
}

TEST(Persist, AShortStateIsRefusedAtEveryCutAndTheControlKeepsItsState) {
    const std::string stored = State(kTestCtrlVersion, 1296, 450, 0, 889, 4);
    // The cuts run from 0 to 21 and so fall between fields as well as inside them: 20 drops all of
    // Width, 21 leaves half of it.
    for (size_t cut = 0; cut < stored.size(); ++cut) {
        SCOPED_TRACE("state cut to " + std::to_string(cut) + " bytes");
        Made m = MakeControl();
        ASSERT_EQ(m.ps->InitNew(), S_OK);
        const std::string before = Save(m.ps.Get());
        EXPECT_EQ(Load(m.ps.Get(), stored.substr(0, cut)), STG_E_READFAULT);
        // At cuts 20 and 21 the stored Count of 889 is complete, yet the control must still show
        // 7. A load therefore may not leave behind the values it got before it ran out.
        EXPECT_EQ(m.ctrl->m_count, 7);
        EXPECT_EQ(m.ctrl->m_width, 16);
        EXPECT_EQ(m.ctrl->GetVersionLoaded(), kTestCtrlVersion);
        EXPECT_EQ(Save(m.ps.Get()), before);
    }
}

TEST(Persist, LoadStopsRightAfterTheStateSoAContainerCanKeepMoreBehindIt) {
    Made m = MakeControl();
    const std::string stored = State(kTestCtrlVersion, 1, 2, 0, 3, 4);
    const std::string all = stored + "TAIL";
    ComPtr<IStream> stm;
    ASSERT_EQ(CreateStreamOnMemory(all.data(), all.size(), stm.Put()), S_OK);
    ASSERT_EQ(m.ps->Load(stm.Get()), S_OK);
    char rest[8] = {};
    ULONG got = 0;
    // Asks for 8 bytes where 4 remain. A short read may report a success code other than S_OK, so
    // SUCCEEDED is tested and got gives the length.
    ASSERT_TRUE(SUCCEEDED(stm->Read(rest, sizeof rest, &got)));
    EXPECT_EQ(std::string(rest, got), "TAIL");
}

TEST(Persist, DirtyFlagFollowsPutsLoadsAndSaves) {
    Made m = MakeControl();
    ASSERT_EQ(Load(m.ps.Get(), State(kTestCtrlVersion, 1, 2, 0, 3, 4)), S_OK);
    EXPECT_EQ(m.ps->IsDirty(), S_FALSE);
    m.ctrl->SetCount(3);  // the same value still marks the state modified
    EXPECT_EQ(m.ps->IsDirty(), S_OK);
    // Without clearDirty the bytes are written but the control still counts as modified.
    Save(m.ps.Get(), FALSE);
    EXPECT_EQ(m.ps->IsDirty(), S_OK);
    Save(m.ps.Get(), TRUE);
    EXPECT_EQ(m.ps->IsDirty(), S_FALSE);
}

TEST(Persist, ClassIdComesFromTheControl) {
    Made m = MakeControl();
    CLSID clsid = GUID_NULL;
    ASSERT_EQ(m.ps->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_TestCtrl);
}

// --- the exchange objects on their own --------------------------------------------------------

TEST(PropExchange, VersionWordFollowsModeAndConversion) {
    struct Case {
        const char* what;
        bool convert;
        DWORD loaded;
        DWORD written;
    } cases[] = {
        {"converting saves the current version", true, 0x00010000, 0x00020003},
        {"not converting saves the loaded version", false, 0x00010000, 0x00010000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Made without input, the exchange writes, and Saved() returns the bytes so far; given a
        // string, as in the next test, it reads.
        CCompactPropExchange px;
        // A copy, because ExchangeVersion takes a variable that it may assign, as ver in the next
        // test shows.
        DWORD loaded = c.loaded;
        ASSERT_TRUE(px.ExchangeVersion(loaded, 0x00020003, c.convert ? TRUE : FALSE));
        EXPECT_EQ(px.Saved(), Le(c.written, 4));
        EXPECT_EQ(px.GetVersion(), c.written);
    }
}

TEST(PropExchange, ResetAssignsDefaultsAndLoadReportsRunningOut) {
    CResetPropExchange reset;
    LONG l = 1;
    SHORT s = 1;
    DWORD ver = 0;
    EXPECT_TRUE(reset.ExchangeVersion(ver, 0x00010000, TRUE));
    // -70000 does not fit into 16 bits, so a default cut to a SHORT on its way would be noticed.
    EXPECT_TRUE(PX_Long(&reset, "L", l, -70000));
    EXPECT_TRUE(PX_Short(&reset, "S", s, -5));
    EXPECT_EQ(ver, 0x00010000u);
    EXPECT_EQ(l, -70000);
    EXPECT_EQ(s, -5);

    const std::string three = "\x01\x02\x03";
    CCompactPropExchange load{std::string_view(three)};
    EXPECT_TRUE(PX_Short(&load, "S", s, 0));
    // The bytes 01 02 give 0x0201, low byte first. One byte is left, too few for the four of a
    // LONG.
    EXPECT_EQ(s, 0x0201);
    l = 42;
    EXPECT_FALSE(PX_Long(&load, "L", l, 0));
    // A read that runs out leaves its target alone, and the exchange object remembers the failure.
    EXPECT_EQ(l, 42);
    EXPECT_TRUE(load.HasFailed());
}

}  // namespace
