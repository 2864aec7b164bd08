// The check for a display before the toolkit starts.
#include <gtest/gtest.h>

#include "display.h"
#include "fakes.h"

namespace pinlark {
namespace {

// One environment and the expected verdict. The values in env stand in the order X11 display,
// Wayland display, platform variable, command-line arguments, as the rows below use them.
struct DisplayCase {
    const char* name;
    DisplayEnvironment env;
    bool opens;              // a window can be opened
    const char* namedCause;  // the missing piece the message names (when it cannot)
};

class Display : public ::testing::TestWithParam<DisplayCase> {};

// The message must name the cause and both ways out, a desktop session and xvfb-run, without a
// line break.
TEST_P(Display, OpensOrSaysWhatIsMissing) {
    const DisplayCase& c = GetParam();
    const std::optional<std::string> missing = missingDisplay(c.env);
    if (c.opens) {
        // The streamed *missing is evaluated only when the expectation fails, so an empty optional
        // is not dereferenced on success.
        EXPECT_FALSE(missing) << *missing;
        return;
    }
    // ASSERT leaves the test here when there is no message; the lines below dereference it.
    ASSERT_TRUE(missing);
    EXPECT_NE(missing->find(c.namedCause), std::string::npos) << *missing;
    EXPECT_NE(missing->find("desktop session"), std::string::npos) << *missing;
    EXPECT_NE(missing->find("xvfb-run pinlark"), std::string::npos) << *missing;
    EXPECT_EQ(missing->find('\n'), std::string::npos) << "one line";
}

// An absent variable, as opposed to one set to an empty string; a row below expects the same
// message for both.
const std::optional<std::string> unset;

// The rows also fix the precedence: "-platform offscreen" opens although the variable says "xcb",
// and "-platform xcb" fails although the variable says "offscreen". In the list "wayland;xcb" one
// usable entry is enough, so ":0" alone opens a window.
INSTANTIATE_TEST_SUITE_P(
    Environments, Display,
    ::testing::Values(
        DisplayCase{"x11_display_opens", {":0", unset, unset, {}}, true, ""},
        DisplayCase{"wayland_display_opens", {unset, "wayland-0", unset, {}}, true, ""},
        DisplayCase{"nothing_set_names_both_variables",
                    {unset, unset, unset, {}},
                    false,
                    "DISPLAY and WAYLAND_DISPLAY are not set"},
        DisplayCase{"empty_variables_count_as_unset",
                    {"", "", "", {}},
                    false,
                    "DISPLAY and WAYLAND_DISPLAY are not set"},
        DisplayCase{"offscreen_needs_no_display", {unset, unset, "offscreen", {}}, true, ""},
        DisplayCase{"platform_options_after_a_colon",
                    {unset, unset, "offscreen:configfile=/x.json", {}},
                    true,
                    ""},
        DisplayCase{
            "xcb_needs_DISPLAY", {unset, "wayland-0", "xcb", {}}, false, "\"xcb\" needs DISPLAY"},
        DisplayCase{"wayland_needs_WAYLAND_DISPLAY",
                    {":0", unset, "wayland", {}},
                    false,
                    "\"wayland\" needs WAYLAND_DISPLAY"},
        DisplayCase{"a_list_falls_back_to_xcb", {":0", unset, "wayland;xcb", {}}, true, ""},
        DisplayCase{"platform_argument_wins_over_the_variable",
                    {unset, unset, "xcb", {"-platform", "offscreen"}},
                    true,
                    ""},
        DisplayCase{
            "two_dash_platform_argument", {unset, unset, unset, {"--platform", "vnc"}}, true, ""},
        DisplayCase{"platform_argument_xcb_without_DISPLAY",
                    {unset, unset, "offscreen", {"-platform", "xcb"}},
                    false,
                    "\"xcb\" needs DISPLAY"}),
    testing::RowName());

}  // namespace
}  // namespace pinlark
