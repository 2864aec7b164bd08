// The control base: late-bound calls through the dispatch table and the saved state.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "kittest/row_name.h"
#include "ole/com.h"
#include "testctrl.h"

namespace {

// A control made through the module's own factory, as a host would get it.
struct Made {
    // Holds the reference that keeps the control alive; ctrl is a plain pointer, to be used only
    // while this one is held.
    ComPtr<IDispatch> disp;
    CTestCtrl* ctrl = nullptr;
};

// Goes through the class factory and then picks up the control object from s_pLastMade, which must
// be read before another control is made. The checks are EXPECT because ASSERT can only be used in
// functions that return void.
Made MakeControl() {
    Made m;
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(AfxDllGetClassObject(CLSID_TestCtrl, IID_IClassFactory, factory.PutVoid()), S_OK);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, m.disp.PutVoid()), S_OK);
    m.ctrl = CTestCtrl::s_pLastMade;
    return m;
}

// Automation passes the new value of a property as a named argument with the id
// DISPID_PROPERTYPUT, hence one argument of which one is named. A caller that passes argErr learns
// which argument was refused.
HRESULT Put(IDispatch* d, DISPID id, VARIANT value, UINT* argErr = nullptr) {
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS p{&value, &named, 1, 1};
    return d->Invoke(id, GUID_NULL, LOCALE_EN_US, DISPATCH_PROPERTYPUT, &p, nullptr, nullptr,
                     argErr);
}

// Clears the result to VT_EMPTY without freeing what it held, so out may be uninitialised, but a
// string or object left in it would leak.
HRESULT Get(IDispatch* d, DISPID id, VARIANT* out) {
    DISPPARAMS p{nullptr, nullptr, 0, 0};
    VariantInit(out);
    return d->Invoke(id, GUID_NULL, LOCALE_EN_US, DISPATCH_PROPERTYGET, &p, out, nullptr, nullptr);
}

// Reads a property of any type that converts to a long, so the same check serves the 16-bit Width
// and the 32-bit Count.
LONG GetLong(IDispatch* d, DISPID id) {
    VARIANT r;
    EXPECT_EQ(Get(d, id, &r), S_OK);
    VARIANT l;
    VariantInit(&l);
    EXPECT_EQ(VariantChangeType(&l, &r, 0, VT_I4), S_OK);
    VariantClear(&r);
    return l.lVal;
}

// --- dispatch ids and names -------------------------------------------------------------------

TEST(Dispatch, IdsFollowTableOrderAndFixedIdsStay) {
    // Ids count table entries from 1. AboutBox takes the fourth place but answers to its fixed id,
    // so the member after it is 5 and not 4.
    Made m = MakeControl();
    struct Case {
        const char16_t* name;
        DISPID id;
    } cases[] = {
        {u"Count", 1},  {u"Width", 2}, {u"Fail", 3}, {u"AboutBox", DISPID_ABOUTBOX},
        {u"Reject", 5}, {u"Ratio", 6},
    };
    for (const Case& c : cases) {
        LPOLESTR name = const_cast<LPOLESTR>(c.name);
        DISPID id = 0;
        EXPECT_EQ(m.disp->GetIDsOfNames(GUID_NULL, &name, 1, LOCALE_EN_US, &id), S_OK);
        EXPECT_EQ(id, c.id);
    }
}

TEST(Dispatch, NamesAreFoundWithoutRegardToCase) {
    Made m = MakeControl();
    struct Case {
        const char* what;
        const char16_t* name;
        HRESULT hr;
        DISPID id;
    } cases[] = {
        {"lower case finds the member", u"count", S_OK, 1},
        {"upper case finds the member", u"WIDTH", S_OK, 2},
        {"mixed case finds a fixed id", u"aBOUTbOX", S_OK, DISPID_ABOUTBOX},
        {"an unknown name is refused", u"Counter", DISP_E_UNKNOWNNAME, DISPID_UNKNOWN},
        {"a prefix is not a match", u"Coun", DISP_E_UNKNOWNNAME, DISPID_UNKNOWN},
        {"an empty name is refused", u"", DISP_E_UNKNOWNNAME, DISPID_UNKNOWN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LPOLESTR name = const_cast<LPOLESTR>(c.name);
        // Starts at a value no row expects, which shows that a failed lookup really writes
        // DISPID_UNKNOWN.
        DISPID id = 12345;
        EXPECT_EQ(m.disp->GetIDsOfNames(GUID_NULL, &name, 1, LOCALE_EN_US, &id), c.hr);
        EXPECT_EQ(id, c.id);
    }
}

TEST(Dispatch, ParameterNamesAreUnknownAndInterfaceIdMustBeNull) {
    Made m = MakeControl();
    // The first name is the member and those after it are its parameters. The member must still
    // get its id although the call as a whole fails.
    LPOLESTR names[2] = {const_cast<LPOLESTR>(u"Count"), const_cast<LPOLESTR>(u"x")};
    DISPID ids[2] = {0, 0};
    EXPECT_EQ(m.disp->GetIDsOfNames(GUID_NULL, names, 2, LOCALE_EN_US, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[1], DISPID_UNKNOWN);
    // The interface id is a reserved argument of IDispatch, and anything but GUID_NULL is refused,
    // even with a name that exists.
    EXPECT_EQ(m.disp->GetIDsOfNames(IID_IDispatch, names, 1, LOCALE_EN_US, ids),
              DISP_E_UNKNOWNINTERFACE);
}

// --- property puts: conversion to the declared type ------------------------------------------

struct PutCase {
    const char* what;
    DISPID id;
    // Chooses which of the next two fields makes the argument; VT_I4 uses number as well, cast to
    // a long.
    VARTYPE vt;
    const char* text;  // for VT_BSTR
    double number;     // for VT_R8 / VT_I4
    HRESULT hr;
    LONG expected;  // the property afterwards (it starts at 5)
};

// Test output names the row by the behaviour it checks.
void PrintTo(const PutCase& c, std::ostream* os) {
    *os << c.what;
}

class PutConversion : public testing::TestWithParam<PutCase> {};

// Sets the property to 5, puts the row's value and reads the property back. A refused put must
// leave the 5, which shows that conversion fails before the setter is reached.
TEST_P(PutConversion, ConvertsBeforeTheMemberRuns) {
    const PutCase& c = GetParam();
    Made m = MakeControl();
    ASSERT_EQ(Put(m.disp.Get(), c.id, *ole::Variant::I4(5)), S_OK);
    ole::Variant arg = c.vt == VT_BSTR ? ole::Variant::Text(c.text)
                       : c.vt == VT_R8 ? ole::Variant::R8(c.number)
                                       : ole::Variant::I4(static_cast<LONG>(c.number));
    // Begins at 99 so that the 0 expected after a failure must have been written by Invoke; 0 is
    // the index of the sole argument.
    UINT argErr = 99;
    EXPECT_EQ(Put(m.disp.Get(), c.id, *arg, &argErr), c.hr);
    if (FAILED(c.hr)) {
        EXPECT_EQ(argErr, 0u);
    }
    EXPECT_EQ(GetLong(m.disp.Get(), c.id), c.expected);
}

// Id 1 is a 32-bit property and id 2 a 16-bit one. Halves go to the even neighbour, so 2.5 gives 2
// and 3.5 gives 4. 4294967296 is 2 to the power of 32, too big for a long. The text "70000" is a
// proper number, so it must fail as an overflow, whereas "abc" is a type mismatch.
INSTANTIATE_TEST_SUITE_P(
    Control, PutConversion,
    testing::Values(PutCase{"decimal text with blanks and sign", 1, VT_BSTR, " -42 ", 0, S_OK, -42},
                    PutCase{"a whole floating value", 1, VT_R8, nullptr, 889.0, S_OK, 889},
                    PutCase{"a half rounds to even (down)", 1, VT_R8, nullptr, 2.5, S_OK, 2},
                    PutCase{"a half rounds to even (up)", 1, VT_R8, nullptr, 3.5, S_OK, 4},
                    PutCase{"text that is no number", 1, VT_BSTR, "abc", 0, DISP_E_TYPEMISMATCH, 5},
                    PutCase{"a long beyond 32 bits", 1, VT_R8, nullptr, 4294967296.0,
                            DISP_E_OVERFLOW, 5},
                    PutCase{"a short takes 32767", 2, VT_I4, nullptr, 32767, S_OK, 32767},
                    PutCase{"a short refuses 32768", 2, VT_I4, nullptr, 32768, DISP_E_OVERFLOW, 5},
                    PutCase{"a short refuses text beyond its range", 2, VT_BSTR, "70000", 0,
                            DISP_E_OVERFLOW, 5}),
    kittest::RowName());

// With VT_BYREF the variant carries the address of the LONG, so the put must fetch 1234 from
// target and not store the pointer. target has to outlive the call.
TEST(Dispatch, ByReferenceArgumentsAreReadThrough) {
    Made m = MakeControl();
    LONG target = 1234;
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_I4 | VT_BYREF;
    arg.plVal = &target;
    EXPECT_EQ(Put(m.disp.Get(), 1, arg), S_OK);
    EXPECT_EQ(GetLong(m.disp.Get(), 1), 1234);
}

// The value goes in as a VT_I4 but comes back as VT_I2, because the member's declared type
// decides, not the type last put. r can be reused without VariantClear since numbers own no
// memory.
TEST(Dispatch, GetReturnsTheDeclaredType) {
    Made m = MakeControl();
    ASSERT_EQ(Put(m.disp.Get(), 2, *ole::Variant::I4(-3)), S_OK);
    VARIANT r;
    ASSERT_EQ(Get(m.disp.Get(), 2, &r), S_OK);
    EXPECT_EQ(r.vt, VT_I2);
    EXPECT_EQ(r.iVal, -3);
    ASSERT_EQ(Get(m.disp.Get(), 1, &r), S_OK);
    EXPECT_EQ(r.vt, VT_I4);
}

// Each row breaks one rule of the calling convention and expects its own error code. Count is set
// to 5 beforehand and read again at the end, so a put that slipped through with the 9 would be
// noticed.
TEST(Dispatch, MalformedCallsAreRefusedWithoutRunningTheMember) {
    Made m = MakeControl();
    ASSERT_EQ(Put(m.disp.Get(), 1, *ole::Variant::I4(5)), S_OK);
    // A plain copy of the variant outlives the temporary wrapper here because an integer owns
    // nothing; a string could not be copied this way.
    VARIANT v = *ole::Variant::I4(9);
    DISPID named = DISPID_PROPERTYPUT;
    VARIANT r;
    VariantInit(&r);
    struct Case {
        const char* what;
        DISPID id;
        WORD flags;
        // Reads as values, named ids, number of values, number of named ids.
        DISPPARAMS params;
        HRESULT hr;
    } cases[] = {
        {"put without the named argument",
         1,
         DISPATCH_PROPERTYPUT,
         {&v, nullptr, 1, 0},
         DISP_E_PARAMNOTFOUND},
        {"put without a value",
         1,
         DISPATCH_PROPERTYPUT,
         {nullptr, &named, 0, 1},
         DISP_E_BADPARAMCOUNT},
        {"get with an argument",
         1,
         DISPATCH_PROPERTYGET,
         {&v, nullptr, 1, 0},
         DISP_E_BADPARAMCOUNT},
        {"get with a named argument",
         1,
         DISPATCH_PROPERTYGET,
         {&v, &named, 1, 1},
         DISP_E_NONAMEDARGS},
        {"an id no member has",
         77,
         DISPATCH_PROPERTYGET,
         {nullptr, nullptr, 0, 0},
         DISP_E_MEMBERNOTFOUND},
        {"a put on a method",
         DISPID_ABOUTBOX,
         DISPATCH_PROPERTYPUT,
         {&v, &named, 1, 1},
         DISP_E_MEMBERNOTFOUND},
        {"a method with an argument",
         3,
         DISPATCH_METHOD,
         {&v, nullptr, 1, 0},
         DISP_E_BADPARAMCOUNT},
        {"a put by reference",
         1,
         DISPATCH_PROPERTYPUTREF,
         {&v, &named, 1, 1},
         DISP_E_MEMBERNOTFOUND},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(
            m.disp->Invoke(c.id, GUID_NULL, LOCALE_EN_US, c.flags, &c.params, &r, nullptr, nullptr),
            c.hr);
    }
    // The parameters are null here, yet the answer must be about the interface id.
    EXPECT_EQ(m.disp->Invoke(1, IID_IDispatch, LOCALE_EN_US, DISPATCH_PROPERTYGET, nullptr, &r,
                             nullptr, nullptr),
              DISP_E_UNKNOWNINTERFACE);
    EXPECT_EQ(GetLong(m.disp.Get(), 1), 5);
}

// Script and Basic clients often cannot tell a property read from a method call without arguments,
// so they send both flags. The property must then be read as usual.
TEST(Dispatch, AGetCalledAsAMethodReadsTheProperty) {
    Made m = MakeControl();
    ASSERT_EQ(Put(m.disp.Get(), 1, *ole::Variant::I4(31)), S_OK);
    VARIANT r;
    VariantInit(&r);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    ASSERT_EQ(m.disp->Invoke(1, GUID_NULL, LOCALE_EN_US, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                             &none, &r, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(r.lVal, 31);
}

// --- exceptions ----------------------------------------------------------------------------------

TEST(Dispatch, AMemberExceptionBecomesDispExceptionWithItsText) {
    // Members 3 and 5 both throw. An ordinary C++ exception carries no code of its own and is
    // reported as E_FAIL, while the framework's exception passes its code on.
    Made m = MakeControl();
    struct Case {
        const char* what;
        DISPID id;
        const char* description;
        SCODE scode;
    } cases[] = {
        {"a plain C++ exception", 3, "the gadget at 0x378 refused to answer", E_FAIL},
        {"the framework's exception keeps its code", 5, "access denied for this test",
         E_ACCESSDENIED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Zeroed so that strings Invoke does not fill stay null, which SysFreeString accepts.
        EXCEPINFO ei{};
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        EXPECT_EQ(m.disp->Invoke(c.id, GUID_NULL, LOCALE_EN_US, DISPATCH_METHOD, &none, nullptr,
                                 &ei, nullptr),
                  DISP_E_EXCEPTION);
        EXPECT_EQ(BstrToUtf8(ei.bstrDescription), c.description);
        // The source names the control by its ProgID.
        EXPECT_EQ(BstrToUtf8(ei.bstrSource), "OleCtlTest.TestCtrl.1");
        EXPECT_EQ(ei.scode, c.scode);
        // Strings returned in EXCEPINFO belong to the caller, so they are freed here for each row.
        SysFreeString(ei.bstrDescription);
        SysFreeString(ei.bstrSource);
        SysFreeString(ei.bstrHelpFile);
    }
}

// The caller may pass null for the exception details. The text is lost then, but the result code
// must still say that the member threw.
TEST(Dispatch, AnExceptionWithoutExcepInfoIsStillReported) {
    Made m = MakeControl();
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    EXPECT_EQ(m.disp->Invoke(3, GUID_NULL, LOCALE_EN_US, DISPATCH_METHOD, &none, nullptr, nullptr,
                             nullptr),
              DISP_E_EXCEPTION);
}

}  // namespace
