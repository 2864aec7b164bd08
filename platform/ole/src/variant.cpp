// VARIANT handling and the automation conversion rules. One fixed locale, "C": the decimal point
// is ".", there are no thousands separators, booleans read "True"/"False" in any letter case.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <system_error>

#include "base/decimal.h"
#include "ole/com.h"
#include "ole/ole.h"
#include "utf.h"

// Writes the fields without looking at the old contents, so a VARIANT that still owns a string or
// an object must go through VariantClear instead. Null is accepted and ignored.
void VariantInit(VARIANT* v) {
    if (v != nullptr) {
        v->vt = VT_EMPTY;
        v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
        // The double spans eight bytes of the union, so the pointer members that share them read
        // as null too.
        v->dblVal = 0;
    }
}

// Releases what the VARIANT owns and leaves it VT_EMPTY, so clearing it a second time does nothing
// more.
HRESULT VariantClear(VARIANT* v) {
    if (v == nullptr) {
        return E_INVALIDARG;
    }
    // A by-reference VARIANT only borrows its target; freeing through it would destroy the
    // caller's data.
    if ((v->vt & VT_BYREF) == 0) {
        switch (v->vt) {
            case VT_BSTR:
                SysFreeString(v->bstrVal);
                break;
            case VT_UNKNOWN:
            // IDispatch derives from IUnknown, so one Release through punkVal serves both types.
            case VT_DISPATCH:
                if (v->punkVal != nullptr) {
                    v->punkVal->Release();
                }
                break;
            default:
                break;
        }
    }
    VariantInit(v);
    return S_OK;
}

// Strings are duplicated and interface pointers gain a reference, so both VARIANTs can be cleared
// independently. By-reference values stay references to the same target. If the string cannot be
// allocated, dest keeps its old value.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
    if (dest == nullptr || src == nullptr) {
        return E_INVALIDARG;
    }
    if (dest == src) {
        return S_OK;
    }
    // The new value is completed here before dest is touched. A null BSTR needs no allocation and
    // is copied as null.
    VARIANT copy = *src;
    if (src->vt == VT_BSTR && src->bstrVal != nullptr) {
        // The length is passed explicitly because a BSTR may contain zero units.
        copy.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
        if (copy.bstrVal == nullptr) {
            return E_OUTOFMEMORY;
        }
    } else if ((src->vt == VT_UNKNOWN || src->vt == VT_DISPATCH) && src->punkVal != nullptr) {
        // This must come before dest is cleared: if dest holds the last reference to the same
        // object, releasing first would destroy it.
        src->punkVal->AddRef();
    }
    VariantClear(dest);
    *dest = copy;
    return S_OK;
}

namespace {

using base::Decimal;
using base::DecimalToInteger;

// The range from tab to carriage return also takes in line feed, vertical tab and form feed.
bool IsBlank(char32_t c) {
    return c == U' ' || (c >= U'\t' && c <= U'\r');
}

// Returns a view into the same characters, so it is valid only as long as the caller's text is.
// Text of nothing but blanks becomes empty.
std::u16string_view Trim(std::u16string_view s) {
    while (!s.empty() && IsBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && IsBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// [blanks] [+|-] (digits [. [digits]] | . digits) [(e|E) [+|-] digits] [blanks]
bool ParseDecimal(std::u16string_view text, Decimal* out) {
    return base::ParseDecimal(text, base::DecimalSyntax{true, IsBlank}, out);
}

// Rounds half to even; false for NaN or a magnitude no integer target holds.
bool DoubleToInteger(double x, int64_t* out) {
    // The limit lies far above the 32-bit targets and well inside int64_t, so the cast below
    // cannot overflow.
    if (!std::isfinite(x) || std::fabs(x) > 1e15) {
        return false;
    }
    double fl = std::floor(x);
    // For 2.5 the floor 2 is even and stays; for 3.5 the floor 3 is odd and becomes 4. For -2.5
    // the floor is -3, also odd, so the result is -2.
    const double diff = x - fl;
    if (diff > 0.5 || (diff == 0.5 && std::fmod(fl, 2.0) != 0.0)) {
        fl += 1.0;
    }
    *out = static_cast<int64_t>(fl);
    return true;
}

// Rebuilds the number as digits and a power of ten and lets from_chars round once, straight to the
// target type. An empty digit string stands for zero.
template <class F>
HRESULT DecimalToFloat(const Decimal& d, F* out) {
    if (d.digits.empty()) {
        *out = 0;
        return S_OK;
    }
    // Digits "125" with exponent -2 become "125e-2", which is 1.25. from_chars ignores the locale,
    // so the decimal point cannot change with it.
    std::string text = d.negative ? "-" : "";
    text += d.digits;
    text += 'e';
    text += std::to_string(d.exponent);
    F value{};
    const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars reports the same error for values too large and too small, so the decimal
    // magnitude has to tell them apart.
    if (res.ec == std::errc::result_out_of_range) {
        // Digit count plus exponent places the decimal point: "1" with -400 gives -399, so it
        // becomes zero, while "1" with 400 gives 401 and overflows.
        const int64_t magnitude = static_cast<int64_t>(d.digits.size()) + d.exponent;
        if (magnitude <= 0) {
            *out = 0;  // too small to tell from zero
            return S_OK;
        }
        return DISP_E_OVERFLOW;
    }
    if (res.ec != std::errc() || res.ptr != text.data() + text.size()) {
        return DISP_E_TYPEMISMATCH;
    }
    *out = value;
    return S_OK;
}

// Shortest decimal that reads back as the same value, written like "0.1", "1234.5", "1E+20" or
// "1.5E-07": plain notation for decimal exponents from -5 to 14, scientific beyond.
template <class F>
std::string FloatToText(F x) {
    if (std::isnan(x)) {
        return "NaN";
    }
    if (std::isinf(x)) {
        return x < 0 ? "-Infinity" : "Infinity";
    }
    // Negative zero also compares equal here, so its sign is dropped.
    if (x == 0) {
        return "0";
    }
    // Without a precision, to_chars writes the shortest digits that read back exactly. That form
    // fits easily in 64 characters, so the result is used without an error check.
    std::array<char, 64> buf{};
    const auto res =
        std::to_chars(buf.data(), buf.data() + buf.size(), x, std::chars_format::scientific);
    std::string sci(buf.data(), res.ptr);
    // sci: [-]d[.ddd]e(+|-)xx
    std::string sign;
    if (sci[0] == '-') {
        sign = "-";
        sci.erase(0, 1);
    }
    const size_t e = sci.find('e');
    // Once the point is gone, only the exponent says where it belongs: 1234.5 arrives as
    // "1.2345e+03" and leaves digits "12345" and exponent 3.
    std::string digits = sci.substr(0, e);
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    const int exp = std::stoi(sci.substr(e + 1));
    std::string out = sign;
    if (exp >= -5 && exp < 15) {
        if (exp < 0) {
            out += "0.";
            // 0.00012 has digits "12" and exponent -4, so three zeros go between the point and the
            // digits.
            out.append(static_cast<size_t>(-exp - 1), '0');
            out += digits;
        } else if (static_cast<size_t>(exp) + 1 >= digits.size()) {
            out += digits;
            out.append(static_cast<size_t>(exp) + 1 - digits.size(), '0');
        } else {
            // The first exponent + 1 digits form the whole part; 12345 with exponent 3 splits into
            // "1234" and "5".
            out += digits.substr(0, static_cast<size_t>(exp) + 1);
            out += '.';
            out += digits.substr(static_cast<size_t>(exp) + 1);
        }
        return out;
    }
    out += digits.substr(0, 1);
    if (digits.size() > 1) {
        out += '.';
        out += digits.substr(1);
    }
    out += 'E';
    out += exp < 0 ? '-' : '+';
    const int mag = exp < 0 ? -exp : exp;
    // The exponent has at least two digits, as in "1.5E-07"; three-digit exponents are written in
    // full.
    if (mag < 10) {
        out += '0';
    }
    out += std::to_string(mag);
    return out;
}

// The source after reading through references, sorted into what the rules need.
struct Source {
    // Selects the member that holds the value: integer for Integer and Boolean, floating for
    // Floating, text for Text. Empty uses none of them.
    enum Kind { Empty, Integer, Boolean, Floating, Text } kind = Empty;
    int64_t integer = 0;
    double floating = 0;
    // Borrowed from the source BSTR, so the source must not be cleared while this is in use.
    std::u16string_view text;
};

// Follows at most one VT_VARIANT reference and then at most one reference to a plain value, so a
// VARIANT pointing to a VT_BYREF|VT_I4 can be read. Nothing is copied or owned. Known types
// without a convertible value give a type mismatch, and unknown ones a bad type.
HRESULT ReadSource(const VARIANT* src, Source* out) {
    VARTYPE vt = src->vt;
    const VARIANT* v = src;
    if (vt == (VT_BYREF | VT_VARIANT)) {
        v = src->pvarVal;
        if (v == nullptr) {
            return E_INVALIDARG;
        }
        vt = v->vt;
        // A second nested VARIANT reference is refused, which also rules out endless chains.
        if (vt == (VT_BYREF | VT_VARIANT)) {
            return DISP_E_BADVARTYPE;
        }
    }
    const bool byref = (vt & VT_BYREF) != 0;
    // Checked once here, so the cases below can dereference whichever pointer member the type
    // selects.
    if (byref && v->byref == nullptr) {
        return E_INVALIDARG;
    }
    switch (vt & ~VT_BYREF) {
        case VT_EMPTY:
            // Empty and null have no storage to refer to, so a reference to either is a malformed
            // type.
            if (byref) {
                return DISP_E_BADVARTYPE;
            }
            out->kind = Source::Empty;
            return S_OK;
        case VT_NULL:
            return byref ? DISP_E_BADVARTYPE : DISP_E_TYPEMISMATCH;
        case VT_I2:
            out->kind = Source::Integer;
            out->integer = byref ? *v->piVal : v->iVal;
            return S_OK;
        case VT_I4:
            out->kind = Source::Integer;
            out->integer = byref ? *v->plVal : v->lVal;
            return S_OK;
        case VT_UI1:
            out->kind = Source::Integer;
            out->integer = byref ? *v->pbVal : v->bVal;
            return S_OK;
        case VT_BOOL:
            out->kind = Source::Boolean;
            // Any nonzero boolean becomes -1, so a stored 1 later converts exactly like
            // VARIANT_TRUE.
            out->integer = (byref ? *v->pboolVal : v->boolVal) != 0 ? -1 : 0;
            return S_OK;
        case VT_R4:
            out->kind = Source::Floating;
            out->floating = byref ? *v->pfltVal : v->fltVal;
            return S_OK;
        case VT_R8:
            out->kind = Source::Floating;
            out->floating = byref ? *v->pdblVal : v->dblVal;
            return S_OK;
        case VT_BSTR: {
            out->kind = Source::Text;
            BSTR b = byref ? *v->pbstrVal : v->bstrVal;
            // A null BSTR reads as empty text. The view carries the full length, including any
            // embedded zeros.
            out->text = std::u16string_view(b == nullptr ? u"" : b, SysStringLen(b));
            return S_OK;
        }
        case VT_DISPATCH:
        case VT_UNKNOWN:
        case VT_ERROR:
            return DISP_E_TYPEMISMATCH;
        default:
            return DISP_E_BADVARTYPE;
    }
}

// Brings every kind of source to an int64_t first and checks the target's range once at the end.
// The bounds are inclusive, and out is written only on success.
HRESULT ToInteger(const Source& s, int64_t lo, int64_t hi, int64_t* out) {
    int64_t v = 0;
    switch (s.kind) {
        case Source::Empty:
            v = 0;
            break;
        case Source::Integer:
        case Source::Boolean:
            v = s.integer;
            break;
        case Source::Floating:
            if (!DoubleToInteger(s.floating, &v)) {
                return DISP_E_OVERFLOW;
            }
            break;
        case Source::Text: {
            // Malformed text is a type mismatch, while well-formed text with too large a value is
            // an overflow; callers can tell the two apart.
            Decimal d;
            if (!ParseDecimal(s.text, &d)) {
                return DISP_E_TYPEMISMATCH;
            }
            if (!DecimalToInteger(d, &v)) {
                return DISP_E_OVERFLOW;
            }
            break;
        }
    }
    if (v < lo || v > hi) {
        return DISP_E_OVERFLOW;
    }
    *out = v;
    return S_OK;
}

// Empty, whole and floating sources read as a number the same way for every target: empty is
// zero, the others keep their value. False for text, which each target reads its own way.
template <class T>
bool FromNumber(const Source& s, T* out) {
    // With T as bool the cast tests for nonzero, so 0.5 becomes true and is not first cut down to
    // 0.
    switch (s.kind) {
        case Source::Empty:
            *out = T{};
            return true;
        case Source::Integer:
        case Source::Boolean:
            *out = static_cast<T>(s.integer);
            return true;
        case Source::Floating:
            *out = static_cast<T>(s.floating);
            return true;
        case Source::Text:
            break;
    }
    return false;
}

// Only text can fail here, because FromNumber accepts every other kind.
HRESULT ToDouble(const Source& s, double* out) {
    if (FromNumber(s, out)) {
        return S_OK;
    }
    Decimal d;
    if (!ParseDecimal(s.text, &d)) {
        return DISP_E_TYPEMISMATCH;
    }
    return DecimalToFloat(d, out);
}

// Text is parsed straight to float, since going through double would round twice and could land on
// the neighbouring float. Numbers take the double path and are range-checked before narrowing.
// Infinity and NaN pass through unchanged.
HRESULT ToFloat(const Source& s, float* out) {
    if (s.kind == Source::Text) {
        Decimal d;
        if (!ParseDecimal(s.text, &d)) {
            return DISP_E_TYPEMISMATCH;
        }
        return DecimalToFloat(d, out);
    }
    double x = 0;
    const HRESULT hr = ToDouble(s, &x);
    if (FAILED(hr)) {
        return hr;
    }
    if (std::isfinite(x) && std::fabs(x) > static_cast<double>(std::numeric_limits<float>::max())) {
        // Values that round down to the largest float still fit.
        const auto f = static_cast<float>(x);
        if (std::isinf(f)) {
            return DISP_E_OVERFLOW;
        }
    }
    *out = static_cast<float>(x);
    return S_OK;
}

HRESULT ToBool(const Source& s, bool* out) {
    if (FromNumber(s, out)) {
        return S_OK;
    }
    // The words are compared as whole strings, so surrounding blanks have to go first.
    const std::u16string_view t = Trim(s.text);
    if (ole::EqualsNoCase(t, u"true")) {
        *out = true;
        return S_OK;
    }
    if (ole::EqualsNoCase(t, u"false")) {
        *out = false;
        return S_OK;
    }
    // Text that is neither word must be a number. It counts as true unless its value is zero,
    // which Decimal shows as an empty digit string.
    Decimal d;
    if (!ParseDecimal(t, &d)) {
        return DISP_E_TYPEMISMATCH;
    }
    *out = !d.digits.empty();
    return S_OK;
}

// Numbers and booleans are formatted as UTF-8 and converted at the end, while text is copied
// directly. An empty source gives an empty string. The caller owns the BSTR, and out is written
// only on success.
HRESULT ToText(const Source& s, VARTYPE srcType, WORD flags, BSTR* out) {
    std::string text;
    switch (s.kind) {
        case Source::Empty:
            break;
        case Source::Integer:
            text = std::to_string(s.integer);
            break;
        case Source::Boolean:
            if ((flags & VARIANT_ALPHABOOL) != 0) {
                text = s.integer != 0 ? "True" : "False";
            } else {
                text = s.integer != 0 ? "-1" : "0";
            }
            break;
        case Source::Floating:
            // ReadSource widened the float to double, so it is narrowed again to get its own
            // shortest form: 0.1f prints as "0.1", not "0.10000000149011612".
            text = srcType == VT_R4 ? FloatToText(static_cast<float>(s.floating))
                                    : FloatToText(s.floating);
            break;
        case Source::Text: {
            // Copying by length keeps embedded zeros and avoids a round trip through UTF-8, which
            // would replace lone surrogates.
            BSTR b = SysAllocStringLen(s.text.data(), static_cast<UINT>(s.text.size()));
            if (b == nullptr) {
                return E_OUTOFMEMORY;
            }
            *out = b;
            return S_OK;
        }
    }
    BSTR b = SysAllocStringUtf8(text);
    if (b == nullptr) {
        return E_OUTOFMEMORY;
    }
    *out = b;
    return S_OK;
}

// Finds the value's type behind the same references that ReadSource follows; ToText needs it to
// tell VT_R4 from VT_R8.
VARTYPE BaseType(const VARIANT* src) {
    VARTYPE vt = src->vt;
    if (vt == (VT_BYREF | VT_VARIANT) && src->pvarVal != nullptr) {
        vt = src->pvarVal->vt;
    }
    return static_cast<VARTYPE>(vt & ~VT_BYREF);
}

}  // namespace

// Checks the target type, reads the source, builds the converted value in a local VARIANT and only
// then replaces dest. Source and destination may be the same VARIANT. VARIANT_ALPHABOOL in flags
// matters only when a boolean becomes text.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, WORD flags, VARTYPE vt) {
    if (dest == nullptr || src == nullptr) {
        return E_INVALIDARG;
    }
    switch (vt) {
        case VT_I2:
        case VT_I4:
        case VT_UI1:
        case VT_R4:
        case VT_R8:
        case VT_BOOL:
        case VT_BSTR:
            break;
        default:
            return DISP_E_BADVARTYPE;
    }
    // A number already of the wanted type converts to itself; callers that read a property as
    // VT_I4 nearly always get one. Booleans still go the long way, which makes true canonical.
    if (src->vt == vt && vt != VT_BSTR && vt != VT_BOOL) {
        if (dest != src) {
            VariantClear(dest);
            *dest = *src;
        }
        return S_OK;
    }
    Source s;
    HRESULT hr = ReadSource(src, &s);
    if (FAILED(hr)) {
        return hr;
    }
    VARIANT result;
    VariantInit(&result);
    result.vt = vt;
    // Stays 0 when ToInteger fails, so the narrowing casts below are well defined before hr is
    // checked.
    int64_t i = 0;
    switch (vt) {
        case VT_I2:
            hr = ToInteger(s, std::numeric_limits<SHORT>::min(), std::numeric_limits<SHORT>::max(),
                           &i);
            result.iVal = static_cast<SHORT>(i);
            break;
        case VT_I4:
            hr = ToInteger(s, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max(),
                           &i);
            result.lVal = static_cast<LONG>(i);
            break;
        case VT_UI1:
            hr = ToInteger(s, 0, 255, &i);
            result.bVal = static_cast<BYTE>(i);
            break;
        case VT_R4:
            hr = ToFloat(s, &result.fltVal);
            break;
        case VT_R8:
            hr = ToDouble(s, &result.dblVal);
            break;
        case VT_BOOL: {
            bool b = false;
            hr = ToBool(s, &b);
            result.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
            break;
        }
        case VT_BSTR:
            // ToText leaves this null on failure, so the early return below has no string to free.
            result.bstrVal = nullptr;
            hr = ToText(s, BaseType(src), flags, &result.bstrVal);
            break;
        default:
            hr = DISP_E_BADVARTYPE;
            break;
    }
    if (FAILED(hr)) {
        return hr;
    }
    // Only now may the source go: dest may be src, and a failure must leave dest untouched.
    VariantClear(dest);
    *dest = result;
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Owning helpers for callers
namespace ole {

// The returned Variant owns the new string. Running out of memory is reported by an exception
// here, not by an HRESULT.
Variant Variant::Text(std::string_view utf8) {
    BSTR text = SysAllocStringUtf8(utf8);
    // A null BSTR is the empty text; for other text it means memory ran short.
    if (text == nullptr && !utf8.empty()) {
        throw std::bad_alloc();
    }
    Variant v;
    v.v_.vt = VT_BSTR;
    v.v_.bstrVal = text;
    return v;
}

// The whole structure is reset after the strings are freed, so a repeated call frees only nulls,
// and a pending deferred callback is dropped without being run.
void ExcepInfo::Clear() {
    SysFreeString(e_.bstrSource);
    SysFreeString(e_.bstrDescription);
    SysFreeString(e_.bstrHelpFile);
    e_ = EXCEPINFO{};
}

// Lets the callee supply its details late, then picks the best text there is: the description, or
// the message for scode when the description is empty. The result is empty when neither is
// present.
std::string ExcepInfo::Description() {
    if (e_.pfnDeferredFillIn != nullptr) {
        HRESULT (*fill)(EXCEPINFO*) = e_.pfnDeferredFillIn;
        // Cleared before the call, so the callback runs at most once however often the description
        // is requested.
        e_.pfnDeferredFillIn = nullptr;
        fill(&e_);
    }
    std::string text = BstrToUtf8(e_.bstrDescription);
    if (text.empty() && e_.scode != 0) {
        text = HResultMessage(e_.scode);
    }
    return text;
}

// The exception details are consulted only for DISP_E_EXCEPTION, the one code that says Invoke
// filled them in. Other codes, and exceptions without any text, get the general message for hr.
std::string ExcepInfo::Message(HRESULT hr) {
    std::string text = hr == DISP_E_EXCEPTION ? Description() : std::string();
    return text.empty() ? HResultMessage(hr) : text;
}

// For the callee's side of Invoke. Whatever out held is overwritten without being freed, so it
// must not own strings on entry; afterwards its holder has to free the new ones. Null means the
// caller wants no details.
void ExcepInfo::Fill(EXCEPINFO* out, std::string_view source, std::string_view description,
                     SCODE sc) {
    if (out == nullptr) {
        return;
    }
    *out = EXCEPINFO{};
    out->bstrSource = SysAllocStringUtf8(source);
    out->bstrDescription = SysAllocStringUtf8(description);
    // A success code would contradict the reported exception, so E_FAIL takes its place.
    out->scode = FAILED(sc) ? sc : E_FAIL;
}

}  // namespace ole

// The value stays the caller's. A null ei means that exception details are not requested; the
// HRESULT still reports the failure.
HRESULT PropertyPut(IDispatch* disp, DISPID id, const VARIANT& value, ole::ExcepInfo* ei,
                    LCID lcid) {
    if (disp == nullptr) {
        return E_POINTER;
    }
    // Invoke only reads its arguments; the interface's shape asks for a mutable array.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{const_cast<VARIANT*>(&value), &named, 1, 1};
    return disp->Invoke(id, GUID_NULL, lcid, DISPATCH_PROPERTYPUT, &params, nullptr,
                        ei != nullptr ? ei->get() : nullptr, nullptr);
}

// Reads a property that takes no arguments, so the parameter block is empty. Unlike ei, result is
// required.
HRESULT PropertyGet(IDispatch* disp, DISPID id, ole::Variant* result, ole::ExcepInfo* ei,
                    LCID lcid) {
    if (disp == nullptr || result == nullptr) {
        return E_POINTER;
    }
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    return disp->Invoke(id, GUID_NULL, lcid, DISPATCH_PROPERTYGET, &none, result->Put(),
                        ei != nullptr ? ei->get() : nullptr, nullptr);
}
