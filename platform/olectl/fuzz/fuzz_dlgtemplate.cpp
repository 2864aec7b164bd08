// Arbitrary bytes become the text of a dialog template, as a module's window layer reads it from
// a resource. A refusal must name a line of the text or the whole template; an accepted template
// must come back unchanged from its canonical text, which must itself be a fixed point; and its
// rectangles must convert to pixels within rounding of the exact product in any font.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "olectl/dlgtemplate.h"

namespace {

using olectl::DialogBaseUnits;
using olectl::DialogRect;
using olectl::DialogTemplate;

[[noreturn]] void Fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "dialog template fuzz: %s (%s)\n", what, detail.c_str());
    std::abort();
}

void CheckRefusal(std::string_view text, const std::string& error) {
    const std::string whole = "dialog template: ";
    const std::string line = "dialog template, line ";
    if (error.rfind(whole, 0) == 0 && error.size() > whole.size()) {
        return;
    }
    if (error.rfind(line, 0) != 0) {
        Fail("a refusal names neither a line nor the template", error);
    }
    size_t i = line.size();
    unsigned long n = 0;
    while (i < error.size() && error[i] >= '0' && error[i] <= '9' && n < 100000000) {
        n = n * 10 + static_cast<unsigned long>(error[i] - '0');
        ++i;
    }
    size_t lines = 1;
    for (const char c : text) {
        lines += c == '\n' ? 1 : 0;
    }
    if (i == line.size() || error.compare(i, 2, ": ") != 0 || n == 0 || n > lines ||
        error.size() <= i + 2) {
        Fail("a refusal names a line the text does not have", error);
    }
}

// One dialog unit is a quarter of the average character width and an eighth of its height; the
// rounded result may be off the exact product by half a pixel.
void CheckPixels(const DialogRect& r) {
    for (const DialogBaseUnits base : {DialogBaseUnits{6, 13}, DialogBaseUnits{7, 16},
                                       DialogBaseUnits{1, 1}, DialogBaseUnits{400, 800}}) {
        const DialogRect px = olectl::DialogUnitsToPixels(r, base);
        const auto off = [](long long pixels, long long units, long long numerator, long long d) {
            const long long diff = pixels * d - units * numerator;
            return 2 * (diff < 0 ? -diff : diff) > d;
        };
        if (off(px.x, r.x, base.cxChar, 4) || off(px.cx, r.cx, base.cxChar, 4) ||
            off(px.y, r.y, base.cyChar, 8) || off(px.cy, r.cy, base.cyChar, 8)) {
            Fail("a rectangle converts to the wrong pixels", std::to_string(r.x));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    DialogTemplate dlg;
    std::string error;
    if (!olectl::ParseDialogTemplate(text, &dlg, &error)) {
        CheckRefusal(text, error);
        return 0;
    }
    const std::string canonical = olectl::FormatDialogTemplate(dlg);
    DialogTemplate again;
    if (!olectl::ParseDialogTemplate(canonical, &again, &error)) {
        Fail("the canonical text of an accepted template is refused", error);
    }
    if (!(again == dlg)) {
        Fail("the canonical text reads back to another template", canonical);
    }
    if (olectl::FormatDialogTemplate(again) != canonical) {
        Fail("the canonical text is not a fixed point", canonical);
    }
    CheckPixels(dlg.rect);
    for (const olectl::DialogControl& c : dlg.controls) {
        CheckPixels(c.rect);
    }
    return 0;
}
