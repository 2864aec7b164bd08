// The check for a display before the toolkit starts.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>

#include "kittest/row_name.h"
#include "kittest/temp_dir.h"
#include "qtkit/display.h"

namespace qtkit {
namespace {

// One environment and the answer expected for it. The rows fill only the first four members of
// `env`, so runtimeDir stays nullopt and a wayland-0 socket on the machine running the tests
// cannot change a result.
struct DisplayCase {
    const char* name;
    DisplayEnvironment env;
    bool opens;              // a window can be opened
    const char* namedCause;  // the missing piece the message names (when it cannot)
};

class Display : public ::testing::TestWithParam<DisplayCase> {};

// missingDisplay takes its whole environment as an argument, so the variables of the test process
// play no part. An empty optional means a window can open; a value is the refusal text.
TEST_P(Display, OpensOrSaysWhatIsMissing) {
    const DisplayCase& c = GetParam();
    const std::optional<std::string> missing = missingDisplay(c.env, "pinlark");
    if (c.opens) {
        // The message is streamed only when the expectation fails, which is just when `missing`
        // holds a value to dereference.
        EXPECT_FALSE(missing) << *missing;
        return;
    }
    // Ends the test when there is no message, because the lines below dereference it.
    ASSERT_TRUE(missing);
    EXPECT_NE(missing->find(c.namedCause), std::string::npos) << *missing;
    EXPECT_NE(missing->find("desktop session"), std::string::npos) << *missing;
    EXPECT_NE(missing->find("xvfb-run pinlark"), std::string::npos) << *missing;
    EXPECT_EQ(missing->find('\n'), std::string::npos) << "one line";
}

// A variable absent from the environment, as distinct from the empty string, which has a row of
// its own.
const std::optional<std::string> unset;

// Where a list or two sources compete, the row is set so that only the right choice passes.
// "wayland;xcb" with only DISPLAY set fails on its first name and opens on its second. "-platform
// xcb" is paired with a variable saying offscreen, which would open, so the refusal shows that the
// argument won. "offscreen:configfile=/x.json" is cut at the colon to offscreen, which needs no
// display.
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
    kittest::RowName());

// The advice names the program the user started, wherever the message names it, and no other.
TEST(DisplayAdvice, NamesTheProgramTheUserStarted) {
    // A program name other than the one in the tables, so a name fixed in the message text would
    // fail here.
    const std::optional<std::string> missing =
        missingDisplay({unset, unset, unset, {}}, "pinscope");
    ASSERT_TRUE(missing);
    EXPECT_NE(missing->find("start pinscope in a desktop session"), std::string::npos) << *missing;
    EXPECT_NE(missing->find("\"xvfb-run pinscope\""), std::string::npos) << *missing;
    EXPECT_EQ(missing->find("pinlark"), std::string::npos) << *missing;
}

// ----- Wayland chosen without WAYLAND_DISPLAY: the client's own fallback, the socket wayland-0 in
// XDG_RUNTIME_DIR, decides. The runtime folders are real: one holding a listening socket, one
// holding a plain file of that name, one holding a folder of that name, one empty.
class RuntimeFolders {
public:
    // Lays out the four folders that SocketCase rows pick by name; a failure to make the socket
    // throws, so no row runs against a half-built layout.
    RuntimeFolders() {
        for (const char* name : {"socket", "file", "folder", "empty"}) {
            std::filesystem::create_directory(dir_ / name);
        }
        // The temporary stream closes at the end of this statement, so the file is complete on
        // disk before any check looks at it.
        std::ofstream(dir_ / "file" / "wayland-0") << "no compositor\n";
        std::filesystem::create_directory(dir_ / "folder" / "wayland-0");
        listener_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = (dir_ / "socket" / "wayland-0").string();
        // sun_path is a short fixed array. A path of exactly its size is refused too, because the
        // terminating null needs the last byte.
        if (listener_ < 0 || path.size() >= sizeof(address.sun_path)) {
            throw std::runtime_error("cannot make a socket at " + path);
        }
        // The extra byte copies the terminating null. bind() then creates the wayland-0 entry on
        // disk, which is what the S_ISSOCK test in display.cpp sees; that check never connects, so
        // nothing here accepts a connection.
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the socket API's own type
        if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(listener_, 1) != 0) {
            throw std::runtime_error("cannot listen at " + path);
        }
    }
    // The object owns a descriptor that its destructor closes; a copy would close it twice.
    RuntimeFolders(const RuntimeFolders&) = delete;
    RuntimeFolders& operator=(const RuntimeFolders&) = delete;
    ~RuntimeFolders() { ::close(listener_); }
    // Gives the folder's path as a string, the form XDG_RUNTIME_DIR has in DisplayEnvironment.
    std::string operator/(const std::string& name) const { return (dir_ / name).string(); }

private:
    kittest::TempDir dir_{"qtkit-display"};
    int listener_ = -1;
};

// Like DisplayCase, but with a folder name in place of a path, since the real path is known only
// once RuntimeFolders exists.
struct SocketCase {
    const char* name;
    std::optional<std::string> waylandDisplay;
    std::optional<std::string> platform;
    std::vector<std::string> arguments;
    std::optional<std::string> runtimeFolder;  // one of RuntimeFolders, or unset
    bool opens;
    const char* namedCause;
};

class WaylandSocket : public ::testing::TestWithParam<SocketCase> {
protected:
    // The folders are built once for the whole suite and shared by its rows, which only read them.
    // They are released when the suite ends, not at program exit.
    static void SetUpTestSuite() { folders_ = std::make_unique<RuntimeFolders>(); }
    static void TearDownTestSuite() { folders_.reset(); }
    static std::unique_ptr<RuntimeFolders> folders_;
};

// Null until SetUpTestSuite runs, so the table below must not use it.
std::unique_ptr<RuntimeFolders> WaylandSocket::folders_;

TEST_P(WaylandSocket, LetsTheToolkitTryOnlyWhereTheClientFindsASocket) {
    const SocketCase& c = GetParam();
    // DISPLAY is unset for every row, so a list such as "wayland;xcb" can open only through the
    // socket.
    DisplayEnvironment env{unset, c.waylandDisplay, c.platform, c.arguments, unset};
    if (c.runtimeFolder) {
        env.runtimeDir = *folders_ / *c.runtimeFolder;
    }
    const std::optional<std::string> missing = missingDisplay(env, "pinlark");
    if (c.opens) {
        EXPECT_FALSE(missing) << *missing;
        return;
    }
    ASSERT_TRUE(missing);
    EXPECT_NE(missing->find(c.namedCause), std::string::npos) << *missing;
    EXPECT_NE(missing->find("xvfb-run pinlark"), std::string::npos) << *missing;
}

// "wayland-egl" counts as Wayland because only the first seven characters are compared. For the
// file and folder rows stat() succeeds but the entry is no socket, so the message says the folder
// "holds none"; with no runtime folder it says "is not set". The xcb row has the socket at hand
// and is still refused, as no name in its choice is a Wayland one.
INSTANTIATE_TEST_SUITE_P(
    RuntimeFolders, WaylandSocket,
    ::testing::Values(
        SocketCase{"wayland_finds_the_socket", unset, "wayland", {}, "socket", true, ""},
        SocketCase{"wayland_egl_finds_the_socket", unset, "wayland-egl", {}, "socket", true, ""},
        SocketCase{"wayland_argument_finds_the_socket",
                   unset,
                   unset,
                   {"-platform", "wayland"},
                   "socket",
                   true,
                   ""},
        SocketCase{
            "list_before_xcb_finds_the_socket", unset, "wayland;xcb", {}, "socket", true, ""},
        SocketCase{"a_file_of_that_name_is_no_socket",
                   unset,
                   "wayland",
                   {},
                   "file",
                   false,
                   "wayland-0 in XDG_RUNTIME_DIR, which holds none"},
        SocketCase{"a_folder_of_that_name_is_no_socket",
                   unset,
                   "wayland",
                   {},
                   "folder",
                   false,
                   "wayland-0 in XDG_RUNTIME_DIR, which holds none"},
        SocketCase{"an_empty_runtime_folder_refuses",
                   unset,
                   "wayland",
                   {},
                   "empty",
                   false,
                   "\"wayland\" needs WAYLAND_DISPLAY, which is not set, or a socket wayland-0"},
        SocketCase{"no_runtime_folder_refuses",
                   unset,
                   "wayland",
                   {},
                   unset,
                   false,
                   "XDG_RUNTIME_DIR, which is not set"},
        // Without a platform choice the toolkit is not asked to use Wayland, so the socket alone
        // is no display.
        SocketCase{"no_choice_ignores_the_socket",
                   unset,
                   unset,
                   {},
                   "socket",
                   false,
                   "DISPLAY and WAYLAND_DISPLAY are not set"},
        SocketCase{
            "xcb_ignores_the_socket", unset, "xcb", {}, "socket", false, "\"xcb\" needs DISPLAY"}),
    kittest::RowName());

}  // namespace
}  // namespace qtkit
