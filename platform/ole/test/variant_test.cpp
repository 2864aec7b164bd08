/*
 * Checks how VariantChangeType converts values, and how VariantCopy and VariantClear handle
 * ownership. Most cases are table rows naming a source, a target type, flags and the expected
 * outcome; one parameterized test builds the source, converts it, compares and clears. Sources are
 * made by functions when the test runs, so each run owns a fresh value. The by-reference rows
 * instead point into one static object shared by the whole program. Separate tests cover
 * conversion in place, doubles written as text and read back, and reference counts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include "kittest/row_name.h"
#include "ole/com.h"
#include "ole/ole.h"

namespace {

// Storage the by-reference sources point into; lives for the whole test program.
struct RefTargets {
    // These values reach the same limits as the direct rows: 70000 does not fit a SHORT, and 2.5
    // and 3.5 are ties that round to 2 and 4.
    SHORT i2 = -300;
    LONG i4 = 70000;
    BYTE ui1 = 200;
    float r4 = 2.5f;
    double r8 = 3.5;
    VARIANT_BOOL b = VARIANT_TRUE;
    BSTR text = SysAllocStringUtf8("  42 ");
    VARIANT inner{};
};
// Built on first use and then kept at one address, so pointers taken by a row stay valid for as
// long as tests run.
RefTargets& Refs() {
    static RefTargets r;
    return r;
}

// Sources of the tables as plain VARIANTs, which the tests clear themselves.
VARIANT Text(const std::string& s) {
    // Detach gives up the wrapper's ownership; without it the text would be freed on return.
    // Whoever receives the VARIANT must clear it.
    return ole::Variant::Text(s).Detach();
}
VARIANT I2(SHORT x) {
    return ole::Variant::I2(x).Detach();
}
VARIANT I4(LONG x) {
    return ole::Variant::I4(x).Detach();
}
VARIANT R4(float x) {
    return ole::Variant::R4(x).Detach();
}
VARIANT R8(double x) {
    return ole::Variant::R8(x).Detach();
}
VARIANT Bool(bool x) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BOOL;
    // VARIANT_TRUE is -1, not 1, which is why the numeric rows for true expect -1.
    v.boolVal = x ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}
VARIANT Ui1(BYTE x) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_UI1;
    v.bVal = x;
    return v;
}
VARIANT Empty() {
    VARIANT v;
    VariantInit(&v);
    return v;
}
VARIANT Null() {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_NULL;
    return v;
}
// Only borrows `p`: clearing a by-reference VARIANT does not free what it points to, so the target
// must outlive it. The cast is needed because the bitwise or yields an int.
VARIANT Ref(VARTYPE vt, void* p) {
    VARIANT v;
    VariantInit(&v);
    v.vt = static_cast<VARTYPE>(VT_BYREF | vt);
    v.byref = p;
    return v;
}

// Reads a numeric result as a double (exact for every integer type).
double Number(const VARIANT& v) {
    switch (v.vt) {
        case VT_I2:
            return v.iVal;
        case VT_I4:
            return v.lVal;
        case VT_UI1:
            return v.bVal;
        case VT_R4:
            return v.fltVal;
        case VT_R8:
            return v.dblVal;
        case VT_BOOL:
            return v.boolVal;
        default:
            // NaN equals nothing, itself included, so a result of an unexpected type fails the
            // comparison instead of matching by chance.
            return std::nan("");
    }
}

struct Conversion {
    const char* name;
    // A function and not a stored VARIANT: the test clears its source, so a value kept in the
    // table could be used only once and its text would be shared by copies of the row.
    std::function<VARIANT()> source;
    VARTYPE target;
    HRESULT hr;
    double number = 0;           // expected for numeric targets
    const char* text = nullptr;  // expected for VT_BSTR
    WORD flags = 0;
};

class ChangeType : public ::testing::TestWithParam<Conversion> {};

TEST_P(ChangeType, FollowsTheAutomationRules) {
    const Conversion& c = GetParam();
    VARIANT src = c.source();
    VARIANT dest;
    // The destination must be valid before the call, since the conversion replaces whatever it
    // holds. VT_EMPTY is also the state that the failure check below expects to find again.
    VariantInit(&dest);
    const HRESULT hr = VariantChangeType(&dest, &src, c.flags, c.target);
    EXPECT_EQ(hr, c.hr) << HResultMessage(hr);
    // The value is examined only when success was both expected and obtained; otherwise the
    // mismatch of the codes has already been reported and dest holds nothing to compare.
    if (SUCCEEDED(c.hr) && SUCCEEDED(hr)) {
        ASSERT_EQ(dest.vt, c.target);
        if (c.target == VT_BSTR) {
            EXPECT_EQ(BstrToUtf8(dest.bstrVal), c.text);
        } else {
            EXPECT_EQ(Number(dest), c.number);
        }
    }
    if (FAILED(hr)) {
        EXPECT_EQ(dest.vt, VT_EMPTY) << "a failed conversion leaves dest as it was";
    }
    // Releases the text a conversion to VT_BSTR created; for numbers this just resets the type.
    VariantClear(&dest);
    VariantClear(&src);
}

constexpr HRESULT kMismatch = DISP_E_TYPEMISMATCH;
constexpr HRESULT kOverflow = DISP_E_OVERFLOW;

// Text is rounded to integers from its decimal digits, ties going to the even neighbour. As a
// double, 0.50000000000000000000001 would be exactly 0.5 and give 0, yet the row expects 1. The
// range is checked after rounding: 255.5 becomes 256 and overflows a byte, while 254.5 becomes 254
// and fits. Malformed text is a type mismatch and a well-formed number that is too large is an
// overflow, but one too small, such as 1e-400, is simply 0.
INSTANTIATE_TEST_SUITE_P(
    Text, ChangeType,
    ::testing::Values(
        Conversion{"plain_decimal", [] { return Text("888"); }, VT_I4, S_OK, 888},
        Conversion{"same_type_i4", [] { return I4(-70000); }, VT_I4, S_OK, -70000},
        Conversion{"same_type_i2", [] { return I2(-300); }, VT_I2, S_OK, -300},
        Conversion{"same_type_r4", [] { return R4(2.75f); }, VT_R4, S_OK, 2.75},
        Conversion{"same_type_r8", [] { return R8(-1e300); }, VT_R8, S_OK, -1e300},
        Conversion{"same_type_ui1", [] { return Ui1(255); }, VT_UI1, S_OK, 255},
        Conversion{"bool_not_canonical_becomes_true",
                   [] {
                       // Holds 1, which is neither VARIANT_TRUE nor VARIANT_FALSE. Even a
                       // conversion from VT_BOOL to VT_BOOL must turn it into -1, so a plain copy
                       // is not enough.
                       VARIANT v = Bool(false);
                       v.boolVal = 1;
                       return v;
                   },
                   VT_BOOL, S_OK, VARIANT_TRUE},
        Conversion{"blanks_around", [] { return Text("  889\t"); }, VT_I4, S_OK, 889},
        Conversion{"minus_sign", [] { return Text(" -12 "); }, VT_I4, S_OK, -12},
        Conversion{"plus_sign", [] { return Text("+7"); }, VT_I2, S_OK, 7},
        Conversion{"leading_zeros", [] { return Text("000890"); }, VT_I4, S_OK, 890},
        Conversion{"half_down_to_even", [] { return Text("2.5"); }, VT_I4, S_OK, 2},
        Conversion{"half_up_to_even", [] { return Text("3.5"); }, VT_I4, S_OK, 4},
        Conversion{"negative_half_to_even", [] { return Text("-2.5"); }, VT_I4, S_OK, -2},
        Conversion{"above_half_rounds_up", [] { return Text("2.5000001"); }, VT_I4, S_OK, 3},
        Conversion{"tiny_excess_over_half_is_exact",
                   [] { return Text("0.50000000000000000000001"); }, VT_I4, S_OK, 1},
        Conversion{"below_half_rounds_down", [] { return Text("7.49"); }, VT_I2, S_OK, 7},
        Conversion{"fraction_without_integer_part", [] { return Text(".5"); }, VT_I4, S_OK, 0},
        Conversion{"point_without_fraction", [] { return Text("5."); }, VT_I4, S_OK, 5},
        Conversion{"exponent", [] { return Text("1e3"); }, VT_I4, S_OK, 1000},
        Conversion{"exponent_with_fraction", [] { return Text("1.5E1"); }, VT_I4, S_OK, 15},
        Conversion{"negative_exponent_half_even", [] { return Text("25e-1"); }, VT_I4, S_OK, 2},
        Conversion{"huge_negative_exponent_is_zero", [] { return Text("1e-999999"); }, VT_I4, S_OK,
                   0},
        Conversion{"empty_text", [] { return Text(""); }, VT_I4, kMismatch},
        Conversion{"only_blanks", [] { return Text("   "); }, VT_I4, kMismatch},
        Conversion{"word", [] { return Text("abc"); }, VT_I4, kMismatch},
        Conversion{"trailing_letters", [] { return Text("12abc"); }, VT_I4, kMismatch},
        Conversion{"inner_blank", [] { return Text("1 2"); }, VT_I4, kMismatch},
        Conversion{"hex_is_not_decimal", [] { return Text("0x10"); }, VT_I4, kMismatch},
        Conversion{"exponent_without_digits", [] { return Text("1e"); }, VT_I4, kMismatch},
        Conversion{"lone_point", [] { return Text("."); }, VT_I4, kMismatch},
        Conversion{"lone_sign", [] { return Text("-"); }, VT_I4, kMismatch},
        Conversion{"double_sign", [] { return Text("--1"); }, VT_I4, kMismatch},
        Conversion{"thousands_separator", [] { return Text("1,000"); }, VT_I4, kMismatch},
        Conversion{"decimal_comma", [] { return Text("2,5"); }, VT_R8, kMismatch},
        Conversion{"i4_max", [] { return Text("2147483647"); }, VT_I4, S_OK, 2147483647},
        Conversion{"i4_min", [] { return Text("-2147483648"); }, VT_I4, S_OK, -2147483648.0},
        Conversion{"i4_above_max", [] { return Text("2147483648"); }, VT_I4, kOverflow},
        Conversion{"i4_below_min", [] { return Text("-2147483649"); }, VT_I4, kOverflow},
        Conversion{"i4_half_rounds_past_max", [] { return Text("2147483647.5"); }, VT_I4,
                   kOverflow},
        Conversion{"i2_above_max", [] { return Text("32768"); }, VT_I2, kOverflow},
        Conversion{"i2_min", [] { return Text("-32768"); }, VT_I2, S_OK, -32768},
        Conversion{"ui1_above_max", [] { return Text("256"); }, VT_UI1, kOverflow},
        Conversion{"ui1_negative", [] { return Text("-1"); }, VT_UI1, kOverflow},
        Conversion{"ui1_half_rounds_past_max", [] { return Text("255.5"); }, VT_UI1, kOverflow},
        Conversion{"ui1_half_stays_below_max", [] { return Text("254.5"); }, VT_UI1, S_OK, 254},
        Conversion{"exponent_overflows_i4", [] { return Text("1e10"); }, VT_I4, kOverflow},
        Conversion{"giant_exponent_overflows", [] { return Text("1e999999999999"); }, VT_I4,
                   kOverflow},
        Conversion{"r8_from_text", [] { return Text(" -0.25 "); }, VT_R8, S_OK, -0.25},
        Conversion{"r8_exponent", [] { return Text("1e3"); }, VT_R8, S_OK, 1000},
        Conversion{"r8_too_large", [] { return Text("1e400"); }, VT_R8, kOverflow},
        Conversion{"r8_too_small_is_zero", [] { return Text("1e-400"); }, VT_R8, S_OK, 0},
        Conversion{"r4_too_large", [] { return Text("3.5e38"); }, VT_R4, kOverflow},
        Conversion{"r4_from_text", [] { return Text("0.5"); }, VT_R4, S_OK, 0.5},
        Conversion{"bool_true_word", [] { return Text(" True "); }, VT_BOOL, S_OK, -1},
        Conversion{"bool_false_word_any_case", [] { return Text("fALSE"); }, VT_BOOL, S_OK, 0},
        Conversion{"bool_from_zero_text", [] { return Text("0"); }, VT_BOOL, S_OK, 0},
        Conversion{"bool_from_fraction_text", [] { return Text("0.4"); }, VT_BOOL, S_OK, -1},
        Conversion{"bool_from_other_word", [] { return Text("yes"); }, VT_BOOL, kMismatch},
        Conversion{"text_to_text_copies", [] { return Text(" 12 "); }, VT_BSTR, S_OK, 0, " 12 "}),
    kittest::RowName());

// Numbers follow the same rounding and range rules as text: 32767.5 rounds to 32768 and overflows
// an I2. NaN and infinity count as overflow, not mismatch. True is -1, so it fits the signed types
// but not a byte. Conversion to bool tests for nonzero before any rounding, so 0.25 is true
// although it would round to 0. Empty converts to 0 or to empty text, whereas Null converts to
// neither.
INSTANTIATE_TEST_SUITE_P(
    Numbers, ChangeType,
    ::testing::Values(
        Conversion{"r8_half_down_to_even", [] { return R8(2.5); }, VT_I4, S_OK, 2},
        Conversion{"r8_half_up_to_even", [] { return R8(3.5); }, VT_I4, S_OK, 4},
        Conversion{"r8_negative_half", [] { return R8(-0.5); }, VT_I4, S_OK, 0},
        Conversion{"r8_whole_number", [] { return R8(889.0); }, VT_I4, S_OK, 889},
        Conversion{"r8_rounds_past_i2_max", [] { return R8(32767.5); }, VT_I2, kOverflow},
        Conversion{"r8_nan", [] { return R8(std::nan("")); }, VT_I4, kOverflow},
        Conversion{"r8_infinity", [] { return R8(INFINITY); }, VT_I2, kOverflow},
        Conversion{"r8_huge", [] { return R8(1e300); }, VT_I4, kOverflow},
        Conversion{"r8_to_r4_overflow", [] { return R8(1e300); }, VT_R4, kOverflow},
        Conversion{"r4_half_to_even", [] { return R4(2.5f); }, VT_I2, S_OK, 2},
        Conversion{"i4_to_i2_overflow", [] { return I4(40000); }, VT_I2, kOverflow},
        Conversion{"i4_to_ui1_negative", [] { return I4(-1); }, VT_UI1, kOverflow},
        Conversion{"i2_to_i4_widens", [] { return I2(-5); }, VT_I4, S_OK, -5},
        Conversion{"ui1_to_i2", [] { return Ui1(255); }, VT_I2, S_OK, 255},
        Conversion{"i4_to_r8", [] { return I4(-7); }, VT_R8, S_OK, -7},
        Conversion{"bool_true_is_minus_one", [] { return Bool(true); }, VT_I4, S_OK, -1},
        Conversion{"bool_true_overflows_ui1", [] { return Bool(true); }, VT_UI1, kOverflow},
        Conversion{"bool_false_is_zero", [] { return Bool(false); }, VT_I2, S_OK, 0},
        Conversion{"nonzero_to_bool", [] { return I4(5); }, VT_BOOL, S_OK, -1},
        Conversion{"fraction_to_bool", [] { return R8(0.25); }, VT_BOOL, S_OK, -1},
        Conversion{"empty_to_i4", [] { return Empty(); }, VT_I4, S_OK, 0},
        Conversion{"empty_to_text", [] { return Empty(); }, VT_BSTR, S_OK, 0, ""},
        Conversion{"null_to_i4", [] { return Null(); }, VT_I4, kMismatch},
        Conversion{"null_to_text", [] { return Null(); }, VT_BSTR, kMismatch},
        Conversion{"unsupported_target", [] { return I4(1); }, VT_DISPATCH, DISP_E_BADVARTYPE}),
    kittest::RowName());

// Doubles use the shortest digits that identify the value, and very large or small ones switch to
// an exponent of at least two digits, as in 1.5E-07. A float is shortened as a float: widened to
// double first, 0.1f would print as 0.10000000149011612. Negative zero loses its sign. A bool
// prints as -1 or 0 unless VARIANT_ALPHABOOL asks for the word.
INSTANTIATE_TEST_SUITE_P(
    ToText, ChangeType,
    ::testing::Values(
        Conversion{"negative_integer", [] { return I4(-5); }, VT_BSTR, S_OK, 0, "-5"},
        Conversion{"byte", [] { return Ui1(200); }, VT_BSTR, S_OK, 0, "200"},
        Conversion{"shortest_tenth", [] { return R8(0.1); }, VT_BSTR, S_OK, 0, "0.1"},
        Conversion{"plain_fraction", [] { return R8(1234.5); }, VT_BSTR, S_OK, 0, "1234.5"},
        Conversion{"whole_double", [] { return R8(100.0); }, VT_BSTR, S_OK, 0, "100"},
        Conversion{"negative_small", [] { return R8(-0.00125); }, VT_BSTR, S_OK, 0, "-0.00125"},
        Conversion{"large_in_scientific", [] { return R8(1e20); }, VT_BSTR, S_OK, 0, "1E+20"},
        Conversion{"small_in_scientific", [] { return R8(1.5e-7); }, VT_BSTR, S_OK, 0, "1.5E-07"},
        Conversion{"negative_zero", [] { return R8(-0.0); }, VT_BSTR, S_OK, 0, "0"},
        Conversion{"single_uses_its_own_shortest", [] { return R4(0.1f); }, VT_BSTR, S_OK, 0,
                   "0.1"},
        Conversion{"bool_as_number", [] { return Bool(true); }, VT_BSTR, S_OK, 0, "-1"},
        Conversion{"bool_as_word", [] { return Bool(false); }, VT_BSTR, S_OK, 0, "False",
                   VARIANT_ALPHABOOL}),
    kittest::RowName());

// The referenced value is read through the pointer and then converted like a direct one, with the
// same rounding and overflow. A reference to a VARIANT takes one step more: the inner value is
// found first and its own type decides. A null pointer is reported as E_INVALIDARG and not
// followed.
INSTANTIATE_TEST_SUITE_P(
    ByReference, ChangeType,
    ::testing::Values(
        Conversion{"text", [] { return Ref(VT_BSTR, &Refs().text); }, VT_I4, S_OK, 42},
        Conversion{"i2", [] { return Ref(VT_I2, &Refs().i2); }, VT_I4, S_OK, -300},
        Conversion{"i4_overflows_i2", [] { return Ref(VT_I4, &Refs().i4); }, VT_I2, kOverflow},
        Conversion{"ui1", [] { return Ref(VT_UI1, &Refs().ui1); }, VT_I2, S_OK, 200},
        Conversion{"r4_half_even", [] { return Ref(VT_R4, &Refs().r4); }, VT_I4, S_OK, 2},
        Conversion{"r8_half_even", [] { return Ref(VT_R8, &Refs().r8); }, VT_I4, S_OK, 4},
        Conversion{"bool", [] { return Ref(VT_BOOL, &Refs().b); }, VT_I2, S_OK, -1},
        Conversion{"variant_holding_text",
                   [] {
                       // The inner VARIANT is shared and outlives the test, whose clearing of a
                       // by-reference source does not touch it. Text left by an earlier run is
                       // therefore freed here before new text is stored; on the first run it is
                       // still VT_EMPTY and nothing happens.
                       VariantClear(&Refs().inner);
                       Refs().inner.vt = VT_BSTR;
                       Refs().inner.bstrVal = SysAllocStringUtf8(" 7");
                       return Ref(VT_VARIANT, &Refs().inner);
                   },
                   VT_I4, S_OK, 7},
        Conversion{"null_pointer", [] { return Ref(VT_I4, nullptr); }, VT_I4, E_INVALIDARG},
        Conversion{"reference_as_target_source_is_read", [] { return Ref(VT_I4, &Refs().i4); },
                   VT_BSTR, S_OK, 0, "70000"}),
    kittest::RowName());

TEST(ChangeTypeInPlace, ConvertsTextInsideTheSameVariant) {
    VARIANT v = Text(" 889 ");
    // Source and destination are one object, so the text has to be read completely before it is
    // freed and overwritten by the number.
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, 889);
}

TEST(ChangeTypeInPlace, SameTypeKeepsTheValue) {
    VARIANT v = R8(0.1);
    // Nothing needs converting here, but clearing the destination before reading the source would
    // lose the value.
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_R8), S_OK);
    EXPECT_EQ(v.vt, VT_R8);
    EXPECT_EQ(v.dblVal, 0.1);
}

TEST(ChangeTypeInPlace, FailureLeavesTheTextAlone) {
    VARIANT v = Text("not a number");
    // The old text may be released only after the conversion has succeeded, because on failure the
    // caller still owns it and clears it below.
    EXPECT_EQ(VariantChangeType(&v, &v, 0, VT_I4), DISP_E_TYPEMISMATCH);
    ASSERT_EQ(v.vt, VT_BSTR);
    EXPECT_EQ(BstrToUtf8(v.bstrVal), "not a number");
    VariantClear(&v);
}

TEST(ChangeTypeText, EveryDoubleReadsBackExactly) {
    // A constant seed, so a failing value turns up again on the next run.
    std::mt19937_64 rng(20240611);
    // Draws whole 64-bit patterns, which reach every sign and exponent; drawing doubles from a
    // numeric range would hardly ever give tiny ones.
    std::uniform_int_distribution<uint64_t> bits;
    for (int i = 0; i < 2000; ++i) {
        double x = 0;
        const uint64_t b = bits(rng);
        // Copies the bits unchanged; a numeric cast would convert the integer's value instead.
        std::memcpy(&x, &b, sizeof x);
        // NaN never equals itself, and the round trip is claimed for finite numbers only. An
        // exponent of all ones, 1 pattern in 2048, is skipped.
        if (!std::isfinite(x)) {
            continue;
        }
        VARIANT src = R8(x);
        VARIANT text;
        VariantInit(&text);
        ASSERT_EQ(VariantChangeType(&text, &src, 0, VT_BSTR), S_OK);
        VARIANT back;
        VariantInit(&back);
        ASSERT_EQ(VariantChangeType(&back, &text, 0, VT_R8), S_OK) << BstrToUtf8(text.bstrVal);
        // Exact equality is intended: the text must carry enough digits, up to 17, to name this
        // one double and no neighbour.
        EXPECT_EQ(back.dblVal, x) << BstrToUtf8(text.bstrVal);
        // Only the text owns memory; the two VT_R8 values need no clearing.
        VariantClear(&text);
    }
}

TEST(VariantCopy, DuplicatesTextSoBothCanBeCleared) {
    VARIANT a = Text("Vesko");
    VARIANT b = I4(3);
    ASSERT_EQ(VariantCopy(&b, &a), S_OK);
    ASSERT_EQ(b.vt, VT_BSTR);
    // Different pointers mean separate strings. Clearing the source first and then reading the
    // copy shows that neither depends on the other, and that both can be cleared without a double
    // free.
    EXPECT_NE(b.bstrVal, a.bstrVal);
    VariantClear(&a);
    EXPECT_EQ(BstrToUtf8(b.bstrVal), "Vesko");
    VariantClear(&b);
    EXPECT_EQ(b.vt, VT_EMPTY);
}

// Counts references so the test sees that copy and clear keep them balanced.
struct CountingUnknown final : IUnknown {
    // Starts at 1 for the reference held by the first VARIANT. Release only counts down and never
    // deletes, since the object is on the test's stack and the count is read after the calls.
    ULONG refs = 1;
    HRESULT QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
};

TEST(VariantCopy, TakesAndClearGivesBackAnInterfaceReference) {
    CountingUnknown unk;
    VARIANT a;
    VariantInit(&a);
    a.vt = VT_UNKNOWN;
    a.punkVal = &unk;
    VARIANT b;
    VariantInit(&b);
    ASSERT_EQ(VariantCopy(&b, &a), S_OK);
    // The copy adds a reference, 1 to 2, and clearing the copy gives it back, 2 to 1.
    EXPECT_EQ(unk.refs, 2u);
    VariantClear(&b);
    EXPECT_EQ(unk.refs, 1u);
    VARIANT i4;
    VariantInit(&i4);
    EXPECT_EQ(VariantChangeType(&i4, &a, 0, VT_I4), DISP_E_TYPEMISMATCH);
    // A refused conversion must not keep a reference to the object it looked at.
    EXPECT_EQ(unk.refs, 1u);
}

}  // namespace
