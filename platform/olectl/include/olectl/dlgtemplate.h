// Dialog templates: the DIALOG resources of a module, and the dialog-unit arithmetic that turns
// their positions into pixels.
//
// A template is written as text and checked twice: at build time by the template compiler
// (dlgc), which refuses a faulty file with its line number and writes the canonical form that the
// module carries, and again when a module's window layer reads it, so a damaged resource is
// reported instead of drawn half.
//
// The text form (UTF-8, one statement a line, '#' starts a comment line):
//   KITDIALOG 1                              first line: magic and format version
//   STYLE WS_POPUP | WS_CAPTION | DS_SETFONT  window style names joined by '|'
//   RECT 34 22 200 95                        x y cx cy, in dialog units
//   CAPTION "About Vesko Control"            optional
//   FONT 8 "MS Sans Serif"                   point size and face; required with DS_SETFONT
//   CONTROL STATIC "text" -1 45 13 99 8 SS_LEFT | WS_VISIBLE
//                                            class, text, id, x y cx cy, styles (in tab order)
// Control classes are STATIC, BUTTON and EDIT. A STATIC with SS_ICON takes the decimal id of an
// ICON resource as its text. Quoted texts take the escapes \" and \\. Numbers are decimal;
// positions and sizes lie in 0..32767, ids in -1..65535.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace olectl {

// Style bits, with the values the object model publishes for them.
inline constexpr uint32_t WS_POPUP = 0x80000000u;
inline constexpr uint32_t WS_CHILD = 0x40000000u;
inline constexpr uint32_t WS_VISIBLE = 0x10000000u;
inline constexpr uint32_t WS_DISABLED = 0x08000000u;
inline constexpr uint32_t WS_CAPTION = 0x00C00000u;
inline constexpr uint32_t WS_BORDER = 0x00800000u;
inline constexpr uint32_t WS_SYSMENU = 0x00080000u;
inline constexpr uint32_t WS_GROUP = 0x00020000u;
inline constexpr uint32_t WS_TABSTOP = 0x00010000u;
inline constexpr uint32_t DS_MODALFRAME = 0x80u;
inline constexpr uint32_t DS_SETFONT = 0x40u;
// Control styles share the low bits, so their meaning depends on the control class.
inline constexpr uint32_t SS_LEFT = 0x0u;
inline constexpr uint32_t SS_CENTER = 0x1u;
inline constexpr uint32_t SS_RIGHT = 0x2u;
inline constexpr uint32_t SS_ICON = 0x3u;
inline constexpr uint32_t SS_TYPEMASK = 0x1Fu;
inline constexpr uint32_t BS_PUSHBUTTON = 0x0u;
inline constexpr uint32_t BS_DEFPUSHBUTTON = 0x1u;
inline constexpr uint32_t ES_LEFT = 0x0u;

inline constexpr int kDialogFormatVersion = 1;

enum class ControlClass { Static, Button, Edit };

struct DialogRect {
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
    bool operator==(const DialogRect&) const = default;
};

struct DialogControl {
    ControlClass cls = ControlClass::Static;
    std::string text;
    int id = -1;
    DialogRect rect;
    uint32_t style = 0;
    bool operator==(const DialogControl&) const = default;
};

struct DialogTemplate {
    uint32_t style = 0;
    DialogRect rect;
    std::string caption;
    int pointSize = 0;  // 0: no font of its own
    std::string faceName;
    std::vector<DialogControl> controls;  // in tab order
    bool operator==(const DialogTemplate&) const = default;
};

// Parses the text form. True on success; false with *error naming the line and the fault (the
// template is then unspecified).
bool ParseDialogTemplate(std::string_view text, DialogTemplate* out, std::string* error);
// The canonical text of a template; parsing it gives the same template back.
std::string FormatDialogTemplate(const DialogTemplate& dlg);

// Dialog base units of a font, in pixels: the average width of its characters and its height.
// One horizontal dialog unit is a quarter of the average width, one vertical unit an eighth of
// the height, so a template keeps its proportions in any font.
struct DialogBaseUnits {
    int cxChar = 0;
    int cyChar = 0;
};

// value * numerator / denominator rounded to the nearest whole number, halves away from zero;
// the arithmetic of every unit conversion here. denominator must not be 0.
int MulDiv(int value, int numerator, int denominator);
// A template rectangle in pixels: x and cx scaled by cxChar/4, y and cy by cyChar/8.
DialogRect DialogUnitsToPixels(const DialogRect& r, DialogBaseUnits base);

}  // namespace olectl
