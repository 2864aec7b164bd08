#include "convert.h"

#include <cmath>

#include "ole/com.h"
#include "ole/ole.h"

namespace pinlark {

namespace {

// Converts the value to vt by the object layer's rules; throws with the standard message.
ole::Variant change(ole::Variant value, VARTYPE vt) {
    const HRESULT hr = value.ChangeType(vt);
    if (FAILED(hr)) {
        throw AutomationError(HResultMessage(hr));
    }
    return value;
}

}  // namespace

double textToDouble(std::string_view text) {
    return change(ole::Variant::Text(text), VT_R8)->dblVal;
}

int16_t textToInt16(std::string_view text) {
    return change(ole::Variant::Text(text), VT_I2)->iVal;
}

float textToSingle(std::string_view text) {
    return change(ole::Variant::Text(text), VT_R4)->fltVal;
}

std::string singleToText(float v) {
    return BstrToUtf8(change(ole::Variant::R4(v), VT_BSTR)->bstrVal);
}

// The current rounding mode is the default, to nearest with halves to even.
double roundHalfEven(double x) {
    return std::nearbyint(x);
}

}  // namespace pinlark
