/*
 * Converts a GUID between its struct form, the braced 38-character text and a 16-byte buffer. The
 * text reader checks length and punctuation first and then takes the digits group by group through
 * one hex helper, which therefore needs no bounds check of its own. The two byte functions mirror
 * each other and must change together.
 */
#include <cstdio>

#include "base/bytes.h"
#include "base/text.h"
#include "ole/ole.h"

namespace {

// Reads 2*n hex digits at text[pos] into value; false on a non-hex character.
bool ReadHex(std::string_view text, size_t pos, size_t digits, uint64_t* value) {
    uint64_t v = 0;
    for (size_t i = 0; i < digits; ++i) {
        const int d = base::HexDigitValue(text[pos + i]);
        if (d < 0) {
            return false;
        }
        // Each digit moves the earlier ones up by four bits: "1F" gives 1, then 0x1F.
        v = (v << 4) | static_cast<uint64_t>(d);
    }
    *value = v;
    return true;
}

}  // namespace

std::string GuidToString(const GUID& g) {
    char buf[39];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(g.Data1), static_cast<unsigned>(g.Data2),
                  static_cast<unsigned>(g.Data3), g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                  g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return buf;
}

bool GuidFromString(std::string_view text, GUID* out) {
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    if (out == nullptr || text.size() != 38 || text[0] != '{' || text[37] != '}' ||
        text[9] != '-' || text[14] != '-' || text[19] != '-' || text[24] != '-') {
        return false;
    }
    // Filled locally, so a bad digit leaves *out untouched.
    GUID g{};
    uint64_t v = 0;
    if (!ReadHex(text, 1, 8, &v)) {
        return false;
    }
    g.Data1 = static_cast<uint32_t>(v);
    if (!ReadHex(text, 10, 4, &v)) {
        return false;
    }
    g.Data2 = static_cast<uint16_t>(v);
    if (!ReadHex(text, 15, 4, &v)) {
        return false;
    }
    g.Data3 = static_cast<uint16_t>(v);
    // Text offsets of the byte pairs; the step from 22 to 25 skips the dash at 24.
    static constexpr size_t kBytePos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!ReadHex(text, kBytePos[i], 2, &v)) {
            return false;
        }
        g.Data4[i] = static_cast<uint8_t>(v);
    }
    *out = g;
    return true;
}

// The first three fields are stored low byte first, Data4 in its own order: a Data1 of 0x00020400
// becomes 00 04 02 00.
void GuidToBytes(const GUID& g, uint8_t out[16]) {
    base::StoreLe(out, g.Data1, 4);
    base::StoreLe(out + 4, g.Data2, 2);
    base::StoreLe(out + 6, g.Data3, 2);
    for (int i = 0; i < 8; ++i) {
        out[8 + i] = g.Data4[i];
    }
}

GUID GuidFromBytes(const uint8_t in[16]) {
    GUID g{};
    g.Data1 = base::LoadLe32(in);
    g.Data2 = base::LoadLe16(in + 4);
    g.Data3 = base::LoadLe16(in + 6);
    for (int i = 0; i < 8; ++i) {
        g.Data4[i] = in[8 + i];
    }
    return g;
}
