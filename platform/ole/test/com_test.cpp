// The caller's helpers beside ComPtr: owning Variant and ExcepInfo, property get and put, and the
// nested interface face.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "kittest/row_name.h"
#include "ole/com.h"
#include "ole/ole.h"

namespace {

// An object that only counts its references, to see who releases what.
struct Counted : IUnknown {
    // Starts at 1 for the test's own object, so a balanced test ends at 1. Release only counts
    // down and deletes nothing, because the object lives on the stack.
    ULONG refs = 1;
    HRESULT QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
};

// A variant holding one more reference to c.
ole::Variant HoldingOneReference(Counted& c) {
    ole::Variant v;
    // Clearing a VT_UNKNOWN variant calls Release on its pointer, so the slot needs a reference of
    // its own. With a fresh Counted this takes the count from 1 to 2; without it the clear would
    // take away the caller's reference.
    c.AddRef();
    VARIANT* slot = v.get();
    slot->vt = VT_UNKNOWN;
    slot->punkVal = &c;
    return v;
}

// The count stays at 2, one for the local and one for whichever variant holds c. A 3 would mean
// that a move had copied the reference, a 1 that it had dropped it. When the scope closes, all
// three variants are destroyed but only d still has something to release.
TEST(Variant, ReleasesWhatItHoldsExactlyOnceAcrossMoves) {
    Counted c;
    {
        ole::Variant a = HoldingOneReference(c);
        ole::Variant b = std::move(a);
        EXPECT_EQ(c.refs, 2u);
        // Reading the moved-from variant is the point: it must be left empty, not share c.
        // NOLINTNEXTLINE(bugprone-use-after-move,clang-analyzer-cplusplus.Move)
        EXPECT_EQ(a->vt, VT_EMPTY);
        ole::Variant d;
        d = std::move(b);
        EXPECT_EQ(c.refs, 2u);
    }
    EXPECT_EQ(c.refs, 1u);
}

TEST(Variant, MoveAssignmentReleasesTheValueItReplaces) {
    Counted old;
    Counted kept;
    ole::Variant target = HoldingOneReference(old);
    // The temporary's reference changes hands, so kept stays at 2, while old drops from 2 to 1
    // because the target lets go of it.
    target = HoldingOneReference(kept);
    EXPECT_EQ(old.refs, 1u);
    EXPECT_EQ(kept.refs, 2u);
}

TEST(Variant, PutClearsTheSlotAndDetachHandsTheValueOver) {
    Counted c;
    ole::Variant v = HoldingOneReference(c);
    // Put hands out the slot for a callee to fill. A callee overwrites an out parameter without
    // releasing it, so the old value has to go first.
    VARIANT* slot = v.Put();
    EXPECT_EQ(c.refs, 1u);
    EXPECT_EQ(slot->vt, VT_EMPTY);

    ole::Variant w = HoldingOneReference(c);
    // A plain VARIANT has no destructor. After Detach the reference belongs to this code, and the
    // VariantClear below is what brings the count from 2 to 1.
    VARIANT taken = w.Detach();
    EXPECT_EQ(w->vt, VT_EMPTY);
    EXPECT_EQ(c.refs, 2u);
    VariantClear(&taken);
    EXPECT_EQ(c.refs, 1u);
}

struct Made {
    const char* name;
    // A lambda without captures converts to this pointer, so the table holds no live variant and
    // each value is built when its test runs.
    ole::Variant (*make)();
    VARTYPE vt;
    const char* text;  // the value as text, through the automation rules
};

class VariantFactory : public testing::TestWithParam<Made> {};

TEST_P(VariantFactory, HoldsTheValueUnderItsType) {
    ole::Variant v = GetParam().make();
    EXPECT_EQ(v->vt, GetParam().vt);
    // The type is checked before this line because the change happens in place and replaces it.
    // Going through text lets one comparison serve rows of different types.
    ASSERT_EQ(v.ChangeType(VT_BSTR), S_OK);
    EXPECT_EQ(BstrToUtf8(v->bstrVal), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Com, VariantFactory,
    testing::Values(Made{"short", [] { return ole::Variant::I2(-32768); }, VT_I2, "-32768"},
                    Made{"long", [] { return ole::Variant::I4(2147483647); }, VT_I4, "2147483647"},
                    Made{"single", [] { return ole::Variant::R4(0.5f); }, VT_R4, "0.5"},
                    Made{"double", [] { return ole::Variant::R8(-1234.5); }, VT_R8, "-1234.5"},
                    Made{"text", [] { return ole::Variant::Text("Zähler 7"); }, VT_BSTR,
                         "Zähler 7"},
                    Made{"empty_text", [] { return ole::Variant::Text(""); }, VT_BSTR, ""}),
    [](const testing::TestParamInfo<Made>& i) { return std::string(i.param.name); });

TEST(Variant, FailedChangeLeavesTheValue) {
    ole::Variant v = ole::Variant::Text("eight");
    EXPECT_EQ(v.ChangeType(VT_I4), DISP_E_TYPEMISMATCH);
    // An ASSERT, since bstrVal is a union member and may be read only while the type is still
    // VT_BSTR.
    ASSERT_EQ(v->vt, VT_BSTR);
    EXPECT_EQ(BstrToUtf8(v->bstrVal), "eight");
}

// Has the signature of pfnDeferredFillIn, through which a component can put off writing its texts
// until the caller asks for them.
HRESULT FillLater(EXCEPINFO* e) {
    e->bstrDescription = SysAllocStringUtf8("filled in late");
    return S_OK;
}

struct Failure {
    const char* name;
    HRESULT hr;
    const char* description;  // null: none
    SCODE scode;
    bool deferred;
    std::string expected;
};

class ExcepInfoMessage : public testing::TestWithParam<Failure> {};

TEST_P(ExcepInfoMessage, SaysWhatTheComponentOrTheCodeSays) {
    const Failure& f = GetParam();
    ole::ExcepInfo ei;
    if (f.description != nullptr) {
        ei.get()->bstrDescription = SysAllocStringUtf8(f.description);
    }
    // Set in each row, though the literal texts expected below do not contain it: the message is
    // the description alone.
    ei.get()->bstrSource = SysAllocStringUtf8("Test.Source");
    ei.get()->scode = f.scode;
    // That row has no description and a zero scode, so its expected text can come only from
    // FillLater. Message therefore has to run the callback before it reads the record.
    if (f.deferred) {
        ei.get()->pfnDeferredFillIn = FillLater;
    }
    EXPECT_EQ(ei.Message(f.hr), f.expected);
}

// The rows fix the order of preference: the description, then the scode, then the HRESULT itself.
// The record counts only when the HRESULT is DISP_E_EXCEPTION; the last row has both a description
// and an scode, yet expects the text of DISP_E_TYPEMISMATCH.
INSTANTIATE_TEST_SUITE_P(
    Com, ExcepInfoMessage,
    testing::Values(Failure{"component_description", DISP_E_EXCEPTION, "Port 0x378 refused", E_FAIL,
                            false, "Port 0x378 refused"},
                    Failure{"code_when_no_description", DISP_E_EXCEPTION, nullptr, DISP_E_OVERFLOW,
                            false, HResultMessage(DISP_E_OVERFLOW)},
                    Failure{"deferred_fill_in_runs", DISP_E_EXCEPTION, nullptr, 0, true,
                            "filled in late"},
                    Failure{"exception_without_words", DISP_E_EXCEPTION, nullptr, 0, false,
                            HResultMessage(DISP_E_EXCEPTION)},
                    Failure{"other_failure_ignores_record", DISP_E_TYPEMISMATCH, "stale text",
                            E_FAIL, false, HResultMessage(DISP_E_TYPEMISMATCH)}),
    [](const testing::TestParamInfo<Failure>& i) { return std::string(i.param.name); });

TEST(ExcepInfo, FillGivesAFailureCodeEvenForASuccess) {
    ole::ExcepInfo ei;
    // A record whose scode said success would contradict the exception it describes, so S_OK is
    // turned into E_FAIL. A real failure code, such as DISP_E_OVERFLOW below, is kept.
    ole::ExcepInfo::Fill(ei.get(), "VESKO.VeskoCtrl.1", "Bits must be 8 or 16", S_OK);
    EXPECT_EQ(BstrToUtf8(ei->bstrSource), "VESKO.VeskoCtrl.1");
    EXPECT_EQ(BstrToUtf8(ei->bstrDescription), "Bits must be 8 or 16");
    EXPECT_EQ(ei->scode, E_FAIL);
    ei.Clear();
    ole::ExcepInfo::Fill(ei.get(), "s", "d", DISP_E_OVERFLOW);
    EXPECT_EQ(ei->scode, DISP_E_OVERFLOW);
    ole::ExcepInfo::Fill(nullptr, "s", "d", E_FAIL);  // a caller that wants no record
}

TEST(ExcepInfo, ClearEmptiesTheRecord) {
    ole::ExcepInfo ei;
    ole::ExcepInfo::Fill(ei.get(), "s", "d", E_FAIL);
    ei.Clear();
    EXPECT_EQ(ei->bstrSource, nullptr);
    EXPECT_EQ(ei->bstrDescription, nullptr);
    EXPECT_EQ(ei->scode, 0);
}

// Records the one call it gets and answers as told.
struct RecordingDispatch : IDispatch {
    struct Call {
        DISPID id;
        WORD flags;
        LCID lcid;
        UINT args;
        // Copied out of DISPPARAMS, whose arrays belong to the caller and need not outlive the
        // call.
        std::vector<DISPID> named;
        // Type of rgvarg[0], or VT_EMPTY when the call had no arguments.
        VARTYPE argType;
    };
    std::vector<Call> calls;
    HRESULT answer = S_OK;
    LONG result = 0;

    HRESULT QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID lcid, WORD flags, DISPPARAMS* p, VARIANT* r,
                   EXCEPINFO* ei, UINT*) override {
        Call c{id, flags, lcid, p->cArgs, {}, VT_EMPTY};
        for (UINT i = 0; i < p->cNamedArgs; ++i) {
            c.named.push_back(p->rgdispidNamedArgs[i]);
        }
        if (p->cArgs > 0) {
            c.argType = p->rgvarg[0].vt;
        }
        calls.push_back(c);
        // The record is filled only if the caller passed one; the HRESULT is returned either way.
        if (answer == DISP_E_EXCEPTION && ei != nullptr) {
            ole::ExcepInfo::Fill(ei, "Rec", "refused by the component", E_FAIL);
        }
        if (SUCCEEDED(answer) && r != nullptr) {
            // Checked inside the call because the next lines overwrite the slot, and afterwards
            // the test could not tell whether it had arrived empty.
            EXPECT_EQ(r->vt, VT_EMPTY) << "the result slot is handed over empty";
            r->vt = VT_I4;
            r->lVal = result;
        }
        return answer;
    }
};

TEST(PropertyPut, PassesOneValueNamedAsThePutArgument) {
    RecordingDispatch d;
    // The temporary Variant lives to the end of the full expression, so the VARIANT it lends is
    // valid throughout the call.
    ASSERT_EQ(PropertyPut(&d, 3, *ole::Variant::I2(7), nullptr, LOCALE_EN_US), S_OK);
    ASSERT_EQ(d.calls.size(), 1u);
    const RecordingDispatch::Call& c = d.calls[0];
    EXPECT_EQ(c.id, 3);
    EXPECT_EQ(c.flags, DISPATCH_PROPERTYPUT);
    EXPECT_EQ(c.lcid, LOCALE_EN_US);
    EXPECT_EQ(c.args, 1u);
    // Automation requires the new value of a property put to be named DISPID_PROPERTYPUT, which
    // sets it apart from index arguments.
    EXPECT_EQ(c.named, std::vector<DISPID>{DISPID_PROPERTYPUT});
    EXPECT_EQ(c.argType, VT_I2);
}

TEST(PropertyPut, HandsTheComponentsExceptionToTheCaller) {
    RecordingDispatch d;
    d.answer = DISP_E_EXCEPTION;
    ole::ExcepInfo ei;
    const HRESULT hr = PropertyPut(&d, 1, *ole::Variant::I4(1), &ei);
    EXPECT_EQ(hr, DISP_E_EXCEPTION);
    EXPECT_EQ(ei.Message(hr), "refused by the component");
    // A null object is reported as E_POINTER instead of being called.
    EXPECT_EQ(PropertyPut(nullptr, 1, *ole::Variant::I4(1)), E_POINTER);
}

TEST(PropertyGet, ClearsTheResultFirstAndAsksForTheProperty) {
    RecordingDispatch d;
    d.result = 889;
    Counted c;
    ole::Variant r = HoldingOneReference(c);
    // The variant arrives holding c. The fall from 2 to 1 shows that the old value was released,
    // not just overwritten by the 889.
    ASSERT_EQ(PropertyGet(&d, 1, &r), S_OK);
    EXPECT_EQ(c.refs, 1u);
    ASSERT_EQ(d.calls.size(), 1u);
    EXPECT_EQ(d.calls[0].flags, DISPATCH_PROPERTYGET);
    EXPECT_EQ(d.calls[0].args, 0u);
    EXPECT_TRUE(d.calls[0].named.empty());
    // The call gave no locale, so this is the default that PropertyGet passes on.
    EXPECT_EQ(d.calls[0].lcid, LOCALE_USER_DEFAULT);
    ASSERT_EQ(r->vt, VT_I4);
    EXPECT_EQ(r->lVal, 889);
    EXPECT_EQ(PropertyGet(&d, 1, nullptr), E_POINTER);
}

// An object with two faces sharing one count.
struct TwoFaced {
    ULONG refs = 1;
    int queries = 0;
    // Each face is given its owner's address and forwards the IUnknown calls to the Internal
    // methods, so both faces work on the one refs.
    ole::ComFace<IUnknown, TwoFaced> first{this};
    ole::ComFace<IUnknown, TwoFaced> second{this};
    // Answers with second whatever is asked. A query made through first thus shows that the owner
    // chose the answer, not the face.
    HRESULT InternalQueryInterface(REFIID, void** ppv) {
        ++queries;
        *ppv = &second;
        ++refs;
        return S_OK;
    }
    ULONG InternalAddRef() { return ++refs; }
    ULONG InternalRelease() { return --refs; }
};

// Each text below is freed exactly once; the sanitizer build turns a leak or a second free into
// a failure.
TEST(Bstr, OwnsOneTextThroughMovesAndOutParameters) {
    ole::Bstr a(SysAllocStringUtf8("first"));
    // Kept to show that the move hands over the same string rather than a copy.
    BSTR first = a.Get();
    ole::Bstr b(std::move(a));
    EXPECT_EQ(a.Get(), nullptr);  // NOLINT(bugprone-use-after-move): a move empties the source
    EXPECT_EQ(b.Get(), first);
    EXPECT_EQ(b.Utf8(), "first");

    // An out parameter fills the slot after what was held is freed.
    *b.Put() = SysAllocStringUtf8("second");
    EXPECT_EQ(b.Utf8(), "second");

    ole::Bstr c(SysAllocStringUtf8("third"));
    // Frees "third" and leaves b null, which Utf8 reads as an empty text.
    c = std::move(b);
    EXPECT_EQ(c.Utf8(), "second");
    EXPECT_EQ(b.Utf8(), "");  // NOLINT(bugprone-use-after-move)

    // After Detach c no longer frees the string, so the test has to do it with SysFreeString.
    BSTR taken = c.Detach();
    EXPECT_EQ(c.Get(), nullptr);
    EXPECT_EQ(BstrToUtf8(taken), "second");
    SysFreeString(taken);
}

// The count runs 1, 2, 3 through the two AddRef calls, 4 through the query, then 3 and 2 through
// the releases, whichever face is used.
TEST(ComFace, EveryFaceCountsOnItsOwner) {
    TwoFaced o;
    EXPECT_EQ(o.first.AddRef(), 2u);
    EXPECT_EQ(o.second.AddRef(), 3u);
    void* p = nullptr;
    EXPECT_EQ(o.first.QueryInterface(IID_IUnknown, &p), S_OK);
    EXPECT_EQ(p, &o.second);
    EXPECT_EQ(o.queries, 1);
    EXPECT_EQ(o.second.Release(), 3u);
    EXPECT_EQ(o.first.Release(), 2u);
    EXPECT_EQ(o.refs, 2u);
}

struct FaceQuery {
    const char* name;
    const IID* asked;
    HRESULT expected;
};

class QueryFace : public ::testing::TestWithParam<FaceQuery> {};

TEST_P(QueryFace, HandsOutTheFaceWithAReferenceOnlyForItsInterfaces) {
    TwoFaced o;
    int marker = 0;
    // Starts non-null so that the refused row proves QueryFace writes null rather than leaving the
    // pointer alone.
    void* p = &marker;
    // IID_IUnknown is not in the list, yet the first row expects it to succeed: each face answers
    // to it without being told.
    const HRESULT hr = ole::QueryFace(&o.first, *GetParam().asked, {IID_IStream, IID_IPersist}, &p);
    EXPECT_EQ(hr, GetParam().expected);
    const bool given = hr == S_OK;
    EXPECT_EQ(p, given ? static_cast<void*>(&o.first) : nullptr);
    EXPECT_EQ(o.refs, given ? 2u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Interfaces, QueryFace,
                         ::testing::Values(FaceQuery{"unknown_always", &IID_IUnknown, S_OK},
                                           FaceQuery{"first_listed", &IID_IStream, S_OK},
                                           FaceQuery{"last_listed", &IID_IPersist, S_OK},
                                           FaceQuery{"not_listed", &IID_IDispatch, E_NOINTERFACE}),
                         kittest::RowName());

TEST(QueryFaceArguments, NoOutPointerIsAnErrorNotAReference) {
    TwoFaced o;
    EXPECT_EQ(ole::QueryFace(&o.first, IID_IUnknown, {}, nullptr), E_POINTER);
    EXPECT_EQ(o.refs, 1u);
}

// Tells its owner when it is deleted.
struct Owned {
    // Points to a flag outside the object, because it is read after the object has been deleted.
    bool* gone;
    // Starts at 2 so that the test sees both a release that keeps the object and the one that
    // deletes it.
    std::atomic<ULONG> refs{2};
    explicit Owned(bool* g) : gone(g) {}
    ~Owned() { *gone = true; }
};

TEST(ReleaseOwned, TheLastReferenceDeletesTheObject) {
    bool gone = false;
    auto* o = new Owned(&gone);
    EXPECT_EQ(ole::ReleaseOwned(o, o->refs), 1u);
    EXPECT_FALSE(gone);
    // The analyser cannot follow the atomic count, so it takes the first release for the last.
    EXPECT_EQ(ole::ReleaseOwned(o, o->refs), 0u);  // NOLINT(clang-analyzer-cplusplus.NewDelete)
    EXPECT_TRUE(gone);
}

}  // namespace
