// Dialog templates: the text form, its checks, and dialog units in pixels.
#include <gtest/gtest.h>

#include <cctype>

#include "kittest/row_name.h"
#include "olectl/dlgtemplate.h"

namespace {

using namespace olectl;

// Feeds dialog templates in text form to the parser and checks the fields it fills, the round trip
// through the formatter and the message for each kind of fault. Separate tables cover the
// conversion of dialog units to pixels and the rounding in MulDiv beneath it. The sample below is
// the valid input shared by the first two tests, while the faulty ones are built from a short
// common head.
const char* const kAbout = R"(# comment lines and blank lines are skipped

KITDIALOG 1
STYLE WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT
RECT 34 22 200 95
CAPTION "About \"it\" \\ more"
FONT 8 "MS Sans Serif"
CONTROL STATIC "1" -1 10 10 18 20 SS_ICON | WS_VISIBLE
CONTROL BUTTON "OK" 1 151 36 32 14 BS_DEFPUSHBUTTON|WS_VISIBLE|WS_TABSTOP
)";

TEST(DialogTemplate, ReadsEveryPartOfATemplate) {
    DialogTemplate dlg;
    std::string error;
    ASSERT_TRUE(ParseDialogTemplate(kAbout, &dlg, &error)) << error;
    // Bars may have blanks around them, as in this statement, or none, as in the button's styles.
    EXPECT_EQ(dlg.style, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT);
    EXPECT_EQ(dlg.rect, (DialogRect{34, 22, 200, 95}));
    // The text form escapes quotes and backslashes with a backslash, so the caption holds plain
    // quotes and a single backslash.
    EXPECT_EQ(dlg.caption, "About \"it\" \\ more");
    EXPECT_EQ(dlg.pointSize, 8);
    EXPECT_EQ(dlg.faceName, "MS Sans Serif");
    ASSERT_EQ(dlg.controls.size(), 2u);
    EXPECT_EQ(dlg.controls[0].cls, ControlClass::Static);
    // A control id may be -1, the usual id for a label nobody looks up.
    EXPECT_EQ(dlg.controls[0].id, -1);
    EXPECT_EQ(dlg.controls[0].style, SS_ICON | WS_VISIBLE);
    EXPECT_EQ(dlg.controls[1].cls, ControlClass::Button);
    EXPECT_EQ(dlg.controls[1].text, "OK");
    EXPECT_EQ(dlg.controls[1].rect, (DialogRect{151, 36, 32, 14}));
    EXPECT_EQ(dlg.controls[1].style, BS_DEFPUSHBUTTON | WS_VISIBLE | WS_TABSTOP);
}

// The formatter's text is compared with its own second output and not with kAbout, whose comments,
// blank lines and spacing need not survive. Equal templates show that nothing was lost, and equal
// texts that the form is stable.
TEST(DialogTemplate, CanonicalTextReadsBackAsTheSameTemplate) {
    DialogTemplate dlg;
    std::string error;
    ASSERT_TRUE(ParseDialogTemplate(kAbout, &dlg, &error)) << error;
    DialogTemplate again;
    const std::string text = FormatDialogTemplate(dlg);
    ASSERT_TRUE(ParseDialogTemplate(text, &again, &error)) << error << "\n" << text;
    EXPECT_EQ(again, dlg);
    EXPECT_EQ(FormatDialogTemplate(again), text);
}

// One faulty template, with a piece of the message it must bring about; the rest of the wording is
// left free.
struct Bad {
    const char* what;
    const char* text;
    const char* words;  // in the message
};

class RefusedTemplate : public testing::TestWithParam<Bad> {};

TEST_P(RefusedTemplate, IsRefusedWithItsLineAndFault) {
    DialogTemplate dlg;
    std::string error;
    EXPECT_FALSE(ParseDialogTemplate(GetParam().text, &dlg, &error));
    EXPECT_NE(error.find(GetParam().words), std::string::npos) << error;
}

const std::string kHead = "KITDIALOG 1\nSTYLE WS_CHILD\nRECT 0 0 10 10\n";
// The rows below keep bare pointers into these strings, so they must live as long as the tests do.
// Rows are tied to them by index: one inserted in the middle shifts the numbers after it.
const std::string kRows[] = {
    "",
    "KITDIALOG 2\n",
    "DIALOG 1\n",
    kHead + "STYLE WS_NOSUCH\n",
    kHead + "STYLE WS_CHILD WS_VISIBLE\n",
    kHead + "RECT 0 0 10\n",
    kHead + "RECT 0 0 10 40000\n",
    kHead + "CAPTION \"unterminated\n",
    "KITDIALOG 1\nSTYLE WS_CHILD | DS_SETFONT\nRECT 0 0 10 10\n",
    kHead + "CONTROL LISTBOX \"x\" 1 0 0 1 1 WS_VISIBLE\n",
    kHead + "CONTROL STATIC \"x\" 70000 0 0 1 1 SS_LEFT\n",
    kHead + "CONTROL STATIC \"x\" 1 0 0 1 1 BS_DEFPUSHBUTTON\n",
    kHead + "CONTROL STATIC \"icon\" 1 0 0 1 1 SS_ICON\n",
    kHead + "CONTROL BUTTON \"x\" 1 0 0 1 1 BS_PUSHBUTTON extra\n",
    "KITDIALOG 1\nRECT 0 0 10 10\n",
    kHead + "MENU 1\n",
};

// Numbers lie beyond their limits: 40000 against 32767 for a coordinate, 70000 against 65535 for
// an id. Styles are checked against the control's class, so a known button style is still refused
// on a static control. With SS_ICON the text must be the number of an icon, as "1" is in kAbout,
// and so "icon" fails.
INSTANTIATE_TEST_SUITE_P(
    Faults, RefusedTemplate,
    testing::Values(
        Bad{"an empty text has no header", kRows[0].c_str(), "empty"},
        Bad{"a newer format version is refused", kRows[1].c_str(), "unsupported format version"},
        Bad{"a text without the magic is refused", kRows[2].c_str(), "line 1"},
        Bad{"an unknown style name", kRows[3].c_str(), "unknown style \"WS_NOSUCH\""},
        Bad{"styles not joined by a bar", kRows[4].c_str(), "joined by '|'"},
        Bad{"a rectangle with three numbers", kRows[5].c_str(), "line 4: RECT"},
        Bad{"a coordinate beyond 32767", kRows[6].c_str(), "line 4: RECT"},
        Bad{"a text without its closing quote", kRows[7].c_str(), "CAPTION"},
        Bad{"DS_SETFONT without a FONT", kRows[8].c_str(), "FONT"},
        Bad{"an unknown control class", kRows[9].c_str(), "LISTBOX"},
        Bad{"an id beyond 65535", kRows[10].c_str(), "control id"},
        Bad{"a button style on a static control", kRows[11].c_str(), "BS_DEFPUSHBUTTON"},
        Bad{"an icon control whose text is no number", kRows[12].c_str(), "ICON resource"},
        Bad{"words after the styles", kRows[13].c_str(), "joined by"},
        Bad{"a template without STYLE", kRows[14].c_str(), "STYLE and RECT"},
        Bad{"an unknown statement", kRows[15].c_str(), "unknown statement \"MENU\""}),
    kittest::RowName());

// A rectangle in dialog units, the average character size of the font in pixels, and the pixel
// rectangle expected from them.
struct Units {
    const char* what;
    DialogRect dlu;
    DialogBaseUnits base;
    DialogRect px;
};

class DialogUnitConversion : public testing::TestWithParam<Units> {};

// Left and width are multiplied by the character width and divided by 4, top and height by the
// character height and divided by 8. For the OK button at 6 by 13, 151 * 6 / 4 is 226.5 and
// becomes 227, and 14 * 13 / 8 is 22.75 and becomes 23.
TEST_P(DialogUnitConversion, ScalesByAQuarterOfTheWidthAndAnEighthOfTheHeight) {
    EXPECT_EQ(DialogUnitsToPixels(GetParam().dlu, GetParam().base), GetParam().px);
}

// In the row of halves all four results end in .5 before rounding: 1.5, 6.5, 4.5 and 19.5 become
// 2, 7, 5 and 20. Rounding to even would give 4 for the width, so that number tells the two rules
// apart.
INSTANTIATE_TEST_SUITE_P(
    Table, DialogUnitConversion,
    testing::Values(
        // The classic 8-point system font: 6 x 13 pixels per character.
        Units{
            "about_box_ok_button_in_a_6_by_13_font", {151, 36, 32, 14}, {6, 13}, {227, 59, 48, 23}},
        Units{"whole_units_stay_exact", {4, 8, 40, 16}, {8, 16}, {8, 16, 80, 32}},
        Units{"halves_round_away_from_zero", {1, 4, 3, 12}, {6, 13}, {2, 7, 5, 20}},
        Units{"zero_stays_zero", {0, 0, 0, 0}, {7, 15}, {0, 0, 0, 0}}),
    kittest::RowName());

// Multiplies the first two numbers and divides by the third, rounding to the nearest: 10 / 4 is
// 2.5 and gives 3, 7 / 3 gives 2, and -1.5 gives -2. In the last check the product is 3221225472,
// which a signed 32-bit integer cannot hold, although the quotient fits.
TEST(MulDiv, RoundsHalvesAwayFromZeroWithEitherSign) {
    EXPECT_EQ(MulDiv(3, 1, 2), 2);
    EXPECT_EQ(MulDiv(-3, 1, 2), -2);
    EXPECT_EQ(MulDiv(5, 2, 4), 3);
    EXPECT_EQ(MulDiv(7, 1, 3), 2);
    // The product is formed in 64 bits, so a large value does not wrap on the way.
    EXPECT_EQ(MulDiv(1 << 28, 12, 16), 201326592);
}

}  // namespace
