#include "convert.h"

#include <cmath>

#include "ole/ole.h"

namespace pinlark {

namespace {

// Owns a VARIANT for the length of one conversion.
struct Variant {
    VARIANT v;
    Variant() { VariantInit(&v); }
    ~Variant() { VariantClear(&v); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
};

// Converts the text to vt by the object layer's rules; throws with the standard message.
void changeText(std::string_view text, VARTYPE vt, Variant& out) {
    Variant in;
    in.v.vt = VT_BSTR;
    in.v.bstrVal = SysAllocStringUtf8(text);
    const HRESULT hr = VariantChangeType(&out.v, &in.v, 0, vt);
    if (FAILED(hr)) {
        throw AutomationError(HResultMessage(hr));
    }
}

}  // namespace

double textToDouble(std::string_view text) {
    Variant out;
    changeText(text, VT_R8, out);
    return out.v.dblVal;
}

int16_t textToInt16(std::string_view text) {
    Variant out;
    changeText(text, VT_I2, out);
    return out.v.iVal;
}

float textToSingle(std::string_view text) {
    Variant out;
    changeText(text, VT_R4, out);
    return out.v.fltVal;
}

std::string singleToText(float v) {
    Variant in;
    in.v.vt = VT_R4;
    in.v.fltVal = v;
    Variant out;
    const HRESULT hr = VariantChangeType(&out.v, &in.v, 0, VT_BSTR);
    if (FAILED(hr)) {
        throw AutomationError(HResultMessage(hr));
    }
    return BstrToUtf8(out.v.bstrVal);
}

// The current rounding mode is the default, to nearest with halves to even.
double roundHalfEven(double x) {
    return std::nearbyint(x);
}

}  // namespace pinlark
