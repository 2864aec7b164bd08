#include "convert.h"

#include <algorithm>
#include <charconv>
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
    // The base address is such a text, read every 200 ms: plain digits convert the same without
    // the object layer's general rules, exactly, as any whole number below 2^53 does.
    if (!text.empty() && text.size() <= 15 &&
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        int64_t whole = 0;
        std::from_chars(text.data(), text.data() + text.size(), whole);
        return static_cast<double>(whole);
    }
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
