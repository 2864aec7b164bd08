// The loopback self-test against the simulated port with its plug and faults: which wiring it
// finds, how it names each fault, and that it leaves the port as it found it.
#include "selftest/selftest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "kittest/row_name.h"
#include "kittest/temp_dir.h"
#include "portio/connector.h"

namespace selftest {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

// The three registers sit side by side from this address: data at kBase, status at kBase + 1 and
// control at kBase + 2. In decimal they are 888, 889 and 890, which is how they appear in the
// recorded events and in the formatted report.
constexpr uint16_t kBase = 0x378;
// What the port holds before each test: data and control bits in both states on every line, and
// the reverse bit set, which the test must clear while it runs and put back.
constexpr uint8_t kData = 0xA5;
// 0x2C sets bits 2, 3 and 5. Strobe, AutoFeed and SelectIn are inverted between register and pin,
// so pins 1, 14 and 16 start high and pin 17 starts low; bit 5 is the reverse bit.
constexpr uint8_t kControl = 0x2C;
// The five input lines are bits 3 to 7, all clear here. With nothing driving them, four inputs are
// low, but Busy (pin 11) is inverted and so is high. That is why the dead port rows expect "stuck
// high" for the pair ending in pin 11 and "stuck low" for the other four.
constexpr uint8_t kStatus = 0x03;

// The wiring and faults of the simulated port, in the simulator's text forms: `plug` is "A" or
// "B", `stuck` is pin:level such as "13:1", and `shorts` is pin-pin such as "2-3". A member left
// out of a braced list stays empty, so `{}` is a port with neither plug nor fault.
struct Setup {
    std::string plug = std::string(), stuck = std::string(), shorts = std::string();
};

// Opens a simulated port whose file lives in `dir`, then loads its three registers. Callers
// declare the TempDir before the port so that it is destroyed after it, and the folder outlasts
// the port that uses it.
std::unique_ptr<portio::PortAccess> OpenSim(const kittest::TempDir& dir, const Setup& setup,
                                            uint8_t data = kData) {
    portio::Choice choice{"sim", (dir / "ports.sim").string()};
    choice.simPlug = setup.plug;
    choice.simStuck = setup.stuck;
    choice.simShort = setup.shorts;
    auto ports = portio::Open(choice);
    // The registers are written straight through the port before the self-test gets it, so these
    // are the values a run finds and has to restore. `data` is a parameter because the short tests
    // need the data lines to start all low or all high.
    ports->WriteByte(kBase, data);
    ports->WriteByte(kBase + 1, kStatus);
    ports->WriteByte(kBase + 2, kControl);
    return ports;
}

// "pass", "stuck high", "stuck low", "shorted with 3-13" or "not following".
std::string Verdict(const PairResult& pair) {
    // Turns the fault and its details into one string, so that a whole report can be compared as a
    // list. A short carries its partner in the text: a shortedWith of {3, 13} gives "shorted with
    // 3-13", so naming the wrong partner fails the row too.
    switch (pair.fault) {
        case Fault::None:
            return "pass";
        case Fault::StuckHigh:
            return "stuck high";
        case Fault::StuckLow:
            return "stuck low";
        case Fault::Shorted:
            return "shorted with " + std::to_string(pair.shortedWith.out) + "-" +
                   std::to_string(pair.shortedWith.in);
        case Fault::ShortedToUnused:
            return "shorted with pin " + std::to_string(pair.shortedPin);
        // Leaves the switch for the return below it, which also gives the function a result on
        // every path.
        case Fault::NotFollowing:
            break;
    }
    return "not following";
}

// One row: the port's setup, the wiring asked for and the report expected. `found` is empty when
// the run should conclude that there is no plug, and `verdicts` is then empty as well.
struct RunCase {
    const char* name;
    Setup setup;
    Wiring asked;
    std::optional<Wiring> found;
    std::vector<std::string> verdicts;  // per pair, in the wiring's order
    // GoogleTest finds this by argument-dependent lookup and prints the row's name when a test
    // fails, instead of a dump of the object's bytes.
    friend void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }
};

class SelfTestTable : public ::testing::TestWithParam<RunCase> {};

// Runs one row end to end and compares the report's wiring, pairs and verdicts with it, then reads
// the port's registers back.
TEST_P(SelfTestTable, FindsTheWiringAndNamesEachFault) {
    const RunCase& c = GetParam();
    kittest::TempDir dir;
    auto ports = OpenSim(dir, c.setup);
    // The call has to be qualified: inside a test body a plain Run would find the private member
    // testing::Test::Run first.
    const Report report = selftest::Run(*ports, kBase, c.asked);

    EXPECT_EQ(report.base, kBase);
    EXPECT_EQ(report.asked, c.asked);
    // Both sides are optional, so a row without a plug matches only a report that holds no wiring.
    EXPECT_EQ(report.wiring, c.found);
    std::vector<std::string> verdicts;
    for (const PairResult& pair : report.pairs) {
        verdicts.push_back(Verdict(pair));
    }
    EXPECT_THAT(verdicts, ElementsAreArray(c.verdicts));
    if (c.found) {
        // This one is an assertion because the loop below indexes WiresOf by the report's
        // positions; a differing count has to stop the test before that.
        ASSERT_EQ(report.pairs.size(), WiresOf(*c.found).size());
        for (std::size_t i = 0; i < report.pairs.size(); ++i) {
            EXPECT_EQ(report.pairs[i].wire, WiresOf(*c.found)[i]);
        }
    }
    // The check of c.found is needed because all_of over an empty list is true. Without it, the
    // rows that find no plug would expect AllPassed to be true.
    const bool allPass = c.found && std::all_of(c.verdicts.begin(), c.verdicts.end(),
                                                [](const std::string& v) { return v == "pass"; });
    EXPECT_EQ(report.AllPassed(), allPass);

    // The port is left as it was found.
    EXPECT_EQ(ports->ReadByte(kBase), kData);
    // Compares the whole control byte, so the reverse bit has to be back along with the four
    // control lines.
    EXPECT_EQ(ports->ReadByte(kBase + 2), kControl);
}

// Both wirings have five pairs, so one list serves for A and B.
const std::vector<std::string> kAllPass(5, "pass");
const std::vector<std::string> kNone;

// The verdicts follow the wiring's own order: A is 2-15, 3-13, 4-12, 5-10, 6-11 and B is 1-13,
// 2-15, 16-10, 17-11, 14-12. For instance "13:1" on plug A lands on the second verdict, and the
// short "2-14" on plug B marks its second and fifth, each naming the other. Rows that ask for Auto
// also check that a plug with one or two bad pairs is still recognised.
INSTANTIATE_TEST_SUITE_P(
    Rows, SelfTestTable,
    ::testing::Values(
        RunCase{"plug A passes as A", {"A"}, Wiring::A, Wiring::A, kAllPass},
        RunCase{"plug A is detected", {"A"}, Wiring::Auto, Wiring::A, kAllPass},
        RunCase{"plug B passes as B", {"B"}, Wiring::B, Wiring::B, kAllPass},
        RunCase{"plug B is detected", {"B"}, Wiring::Auto, Wiring::B, kAllPass},
        RunCase{"dead port as A lists each pair",
                {},
                Wiring::A,
                Wiring::A,
                {"stuck low", "stuck low", "stuck low", "stuck low", "stuck high"}},
        RunCase{"dead port as B lists each pair",
                {},
                Wiring::B,
                Wiring::B,
                {"stuck low", "stuck low", "stuck low", "stuck high", "stuck low"}},
        RunCase{"no plug detected", {}, Wiring::Auto, std::nullopt, kNone},
        RunCase{"no plug with a stuck input is still no plug",
                {"", "13:1"},
                Wiring::Auto,
                std::nullopt,
                kNone},
        RunCase{"plug A input stuck high",
                {"A", "13:1"},
                Wiring::A,
                Wiring::A,
                {"pass", "stuck high", "pass", "pass", "pass"}},
        RunCase{"plug A input stuck low",
                {"A", "10:0"},
                Wiring::Auto,
                Wiring::A,
                {"pass", "pass", "pass", "stuck low", "pass"}},
        RunCase{"plug A Busy stuck high through its inversion",
                {"A", "11:1"},
                Wiring::A,
                Wiring::A,
                {"pass", "pass", "pass", "pass", "stuck high"}},
        RunCase{"plug A output stuck high",
                {"A", "4:1"},
                Wiring::A,
                Wiring::A,
                {"pass", "pass", "stuck high", "pass", "pass"}},
        RunCase{"plug A two data lines shorted",
                {"A", "", "2-3"},
                Wiring::A,
                Wiring::A,
                {"shorted with 3-13", "shorted with 2-15", "pass", "pass", "pass"}},
        RunCase{"plug A two status lines shorted",
                {"A", "", "12-10"},
                Wiring::Auto,
                Wiring::A,
                {"pass", "pass", "shorted with 5-10", "shorted with 4-12", "pass"}},
        RunCase{"plug B input stuck high",
                {"B", "11:1"},
                Wiring::B,
                Wiring::B,
                {"pass", "pass", "pass", "stuck high", "pass"}},
        RunCase{"plug B strobe stuck low",
                {"B", "1:0"},
                Wiring::B,
                Wiring::B,
                {"stuck low", "pass", "pass", "pass", "pass"}},
        RunCase{"plug B input stuck low is detected",
                {"B", "12:0"},
                Wiring::Auto,
                Wiring::B,
                {"pass", "pass", "pass", "pass", "stuck low"}},
        RunCase{"plug B two control lines shorted",
                {"B", "", "16-17"},
                Wiring::B,
                Wiring::B,
                {"pass", "pass", "shorted with 17-11", "shorted with 16-10", "pass"}},
        RunCase{"plug B data and control lines shorted",
                {"B", "", "2-14"},
                Wiring::Auto,
                Wiring::B,
                {"pass", "shorted with 14-12", "pass", "pass", "shorted with 2-15"}},
        // Only 2-15 is on both plugs; the other inputs follow the data lines D1 to D4, which the
        // test drives as it drives every output, not the outputs wiring B joins them to.
        RunCase{"plug A tested as B",
                {"A"},
                Wiring::B,
                Wiring::B,
                {"not following", "pass", "not following", "not following", "not following"}}),
    kittest::RowName());

// Every short that touches a plug line is named, whatever levels the lines were left at before
// the test: two of the plug's outputs joined, and a plug output joined to each output line the
// plug does not use. The data register starts all low and all high, so a line the plug leaves
// alone can neither hide the short (high) nor make it look like a line stuck low (low).
struct ShortCase {
    // Serves directly as the GoogleTest name, so it must be unique and hold only letters, digits
    // and underscores.
    std::string name;
    Wiring wiring;
    // For a short between two plug lines both are output pins of its wires; otherwise `a` is the
    // plug's pin and `b` the output it leaves alone.
    int a, b;                           // the shorted pins
    uint8_t data;                       // the data register before the test
    std::vector<std::string> verdicts;  // per pair, in the wiring's order
    friend void PrintTo(const ShortCase& c, std::ostream* os) { *os << c.name; }
};

// Builds the rows from the wiring tables. Five wires give 10 pairs of plug outputs, and five used
// pins against the seven others of the port's twelve outputs give 35 more. That makes 45 rows for
// each starting data value, 90 for each wiring and 180 in all.
std::vector<ShortCase> ShortCases() {
    std::vector<ShortCase> cases;
    for (const Wiring wiring : {Wiring::A, Wiring::B}) {
        const auto wires = WiresOf(wiring);
        const auto wireText = [](const Wire& w) {
            return std::to_string(w.out) + "-" + std::to_string(w.in);
        };
        // e.g. plug_A_2_unused_7_data_low
        const auto caseName = [&](int a, const std::string& b, const std::string& start) {
            // The word "unused" in `b` and the start suffix keep names apart that would otherwise
            // share their pins, such as plug_A_2_3_data_low and plug_A_2_3_data_high.
            std::string name = "plug_";
            name += WiringName(wiring);
            name += "_" + std::to_string(a);
            name += "_" + b;
            name += "_" + start;
            return name;
        };
        for (const uint8_t data : {uint8_t{0x00}, uint8_t{0xFF}}) {
            const std::string start = data == 0 ? "data_low" : "data_high";
            for (std::size_t i = 0; i < wires.size(); ++i) {
                // Starting at i + 1 takes each pair of wires once and leaves out a wire joined to
                // itself. A second row for the same two pins in reverse would expect the same
                // verdicts.
                for (std::size_t j = i + 1; j < wires.size(); ++j) {
                    std::vector<std::string> verdicts(wires.size(), "pass");
                    // Each of the two wires names the other. With plug A, i = 0 and j = 1, pins 2
                    // and 3 are joined: the first verdict is "shorted with 3-13", the second
                    // "shorted with 2-15", and the remaining three pass.
                    verdicts[i] = "shorted with " + wireText(wires[j]);
                    verdicts[j] = "shorted with " + wireText(wires[i]);
                    cases.push_back({caseName(wires[i].out, std::to_string(wires[j].out), start),
                                     wiring, wires[i].out, wires[j].out, data, verdicts});
                }
                for (const portio::Line& line : portio::kLines) {
                    // IndexOf counts from 0 and pins count from 1, hence the added one.
                    const int pin = portio::IndexOf(line) + 1;
                    const bool used = std::any_of(wires.begin(), wires.end(),
                                                  [pin](const Wire& w) { return w.out == pin; });
                    // Inputs are skipped because the row is about two driven lines, and pins the
                    // plug uses are skipped because the loop above covers them.
                    if (!line.output || used) {
                        continue;
                    }
                    std::vector<std::string> verdicts(wires.size(), "pass");
                    // Only one verdict changes, since the other line belongs to no pair of this
                    // wiring. Plug A with pins 2 and 7 joined gives "shorted with pin 7" first and
                    // then four passes.
                    verdicts[i] = "shorted with pin " + std::to_string(pin);
                    cases.push_back({caseName(wires[i].out, "unused_" + std::to_string(pin), start),
                                     wiring, wires[i].out, pin, data, verdicts});
                }
            }
        }
    }
    return cases;
}

class SelfTestShorts : public ::testing::TestWithParam<ShortCase> {};

// Runs the self-test on one generated short with the wiring named outright, so detection plays no
// part in the result.
TEST_P(SelfTestShorts, NamesBothLinesWhateverTheyWereLeftAt) {
    const ShortCase& c = GetParam();
    kittest::TempDir dir;
    // The type needs its namespace here: testing::Test has a private member called Setup, which a
    // plain name would find inside a test body.
    const selftest::Setup setup{std::string(WiringName(c.wiring)), "",
                                std::to_string(c.a) + "-" + std::to_string(c.b)};
    auto ports = OpenSim(dir, setup, c.data);
    const Report report = selftest::Run(*ports, kBase, c.wiring);
    std::vector<std::string> verdicts;
    for (const PairResult& pair : report.pairs) {
        verdicts.push_back(Verdict(pair));
    }
    EXPECT_THAT(verdicts, ElementsAreArray(c.verdicts));
    EXPECT_FALSE(report.AllPassed());
    // The starting data differs from row to row, so the register is compared with the row's own
    // value, not with kData.
    EXPECT_EQ(ports->ReadByte(kBase), c.data);
}

// The rows already carry valid, unique names, so they are used as they stand.
INSTANTIATE_TEST_SUITE_P(Rows, SelfTestShorts, ::testing::ValuesIn(ShortCases()),
                         [](const ::testing::TestParamInfo<ShortCase>& row) {
                             return row.param.name;
                         });

// Follows a short to an unused line through to the printed report. Data starts at 0x00, so pin 7
// is low beforehand, the state in which the short could pass for a line stuck low; the text must
// therefore not contain "stuck".
TEST(SelfTestFormat, AShortToALineThePlugDoesNotUseNamesBothPins) {
    kittest::TempDir dir;
    auto ports = OpenSim(dir, {"A", "", "2-7"}, 0x00);
    const std::string text = Format(selftest::Run(*ports, kBase, Wiring::A));
    EXPECT_THAT(text, HasSubstr("pin 2 (D0) -> pin 15 (nFault): FAIL"));
    EXPECT_THAT(text,
                HasSubstr("line 2-15 is shorted with pin 7 (D5), which the plug does not use\n"));
    EXPECT_THAT(text, Not(HasSubstr("stuck")));
}

// Checks the raw readings behind a verdict. Each pair is tried twice: in walkingOne its output is
// driven to 1, in walkingZero to 0.
TEST(SelfTest, RecordsWhatWasWrittenAndRead) {
    kittest::TempDir dir;
    auto ports = OpenSim(dir, {"A", "15:0"});
    const Report report = selftest::Run(*ports, kBase, Wiring::A);
    ASSERT_EQ(report.pairs.size(), 5u);
    const PairResult& broken = report.pairs[0];
    EXPECT_EQ(broken.outName, "D0");
    EXPECT_EQ(broken.inName, "nFault");
    // With pin 15 held low, only this step shows the fault: 1 was written and 0 read. The walking
    // zero below writes 0 and reads 0, which taken alone looks like a working line.
    EXPECT_TRUE(broken.walkingOne.written);
    EXPECT_FALSE(broken.walkingOne.read);
    EXPECT_FALSE(broken.walkingZero.written);
    EXPECT_FALSE(broken.walkingZero.read);
    const PairResult& good = report.pairs[4];
    EXPECT_EQ(good.outName, "D4");
    EXPECT_EQ(good.inName, "Busy");
    // Busy is inverted in the status register, yet 1 is read here when 1 is driven, so the report
    // records the level on the line and not the register bit.
    EXPECT_TRUE(good.walkingOne.read);
    EXPECT_FALSE(good.walkingZero.read);
}

// A port that passes every access on to the simulation and records it, and refuses the access
// numbered `failAt` (counting from 1) with a PortError.
class RecordingPort final : public portio::PortAccess {
public:
    // Keeps a reference only, so `inner` has to outlive this port. Accesses are numbered from 1,
    // so a failAt of 0 refuses none and the port merely records.
    RecordingPort(portio::PortAccess& inner, int failAt) : inner_(inner), failAt_(failAt) {}
    uint8_t ReadByte(uint16_t port) override {
        Count("read " + std::to_string(port));
        return inner_.ReadByte(port);
    }
    uint16_t ReadWord(uint16_t port) override {
        Count("read word " + std::to_string(port));
        return inner_.ReadWord(port);
    }
    void WriteByte(uint16_t port, uint8_t v) override {
        Count("write " + std::to_string(port));
        // The write goes to the simulation before the byte is recorded, so `controls` holds only
        // bytes that arrived; a refused write throws in Count and is left out.
        inner_.WriteByte(port, v);
        if (port == kBase + 2) {
            controls.push_back(v);
        }
    }
    void WriteWord(uint16_t port, uint16_t v) override {
        Count("write word " + std::to_string(port));
        inner_.WriteWord(port, v);
    }
    std::string Name() const override { return "recording"; }
    // The burst calls are recorded but neither counted nor passed on, so they do not shift the
    // numbering that failAt relies on.
    void BeginBurst() noexcept override { events.emplace_back("begin"); }
    void EndBurst() noexcept override { events.emplace_back("end"); }

    // Accesses and burst calls in one sequence, which lets a test check their order. An access
    // that is refused is listed too.
    std::vector<std::string> events;
    std::vector<uint8_t> controls;  // every control byte written, in order

private:
    // Called at the start of every access, so a refused one never reaches the simulation.
    void Count(const std::string& what) {
        events.push_back(what);
        // The comparison is for equality, so exactly one access fails and later ones succeed. The
        // writes that restore the port after the exception depend on that.
        if (++accesses_ == failAt_) {
            throw portio::PortError("refused access " + std::to_string(accesses_));
        }
    }
    portio::PortAccess& inner_;
    int failAt_;
    int accesses_ = 0;
};

// The first event being "begin", the last "end" and each occurring once together prove that every
// access lies inside a single burst, even when Auto has to find the wiring first.
TEST(SelfTest, HoldsOneBurstAroundEveryAccess) {
    kittest::TempDir dir;
    auto sim = OpenSim(dir, {"B"});
    RecordingPort port(*sim, 0);
    selftest::Run(port, kBase, Wiring::Auto);
    // A beginning, at least one access and an end. This also keeps front() and back() below from
    // being called on an empty vector.
    ASSERT_GE(port.events.size(), 3u);
    EXPECT_EQ(port.events.front(), "begin");
    EXPECT_EQ(port.events.back(), "end");
    EXPECT_EQ(std::count(port.events.begin(), port.events.end(), "begin"), 1);
    EXPECT_EQ(std::count(port.events.begin(), port.events.end(), "end"), 1);
}

// Refuses the accesses of a run one at a time and checks after each that the exception reaches the
// caller, that both output registers are restored and that the burst is closed.
TEST(SelfTest, PutsThePortBackWhenAnAccessIsRefused) {
    kittest::TempDir dir;
    auto sim = OpenSim(dir, {"B"});
    // Count the accesses of a whole run up to its last status read, then refuse each one of them
    // in turn. (The writes after it put the port back; a port that refuses those cannot be mended.)
    RecordingPort counting(*sim, 0);
    selftest::Run(counting, kBase, Wiring::Auto);
    const std::string lastRead = "read " + std::to_string(kBase + 1);
    const auto last = std::find(counting.events.rbegin(), counting.events.rend(), lastRead);
    ASSERT_NE(last, counting.events.rend());
    // Every event before it but the burst's beginning is an access.
    const auto accesses = static_cast<int>(counting.events.rend() - last) - 1;
    // Guards against an empty or very short loop, which would let the test pass with little or
    // nothing checked.
    ASSERT_GT(accesses, 20);
    for (int failAt = 1; failAt <= accesses; ++failAt) {
        SCOPED_TRACE("access " + std::to_string(failAt) + " refused");
        // Each round starts from the registers the counting run started from, so the access
        // numbers mean the same, and a round that failed to restore them cannot spoil the next
        // one.
        sim->WriteByte(kBase, kData);
        sim->WriteByte(kBase + 2, kControl);
        RecordingPort port(*sim, failAt);
        EXPECT_THROW(selftest::Run(port, kBase, Wiring::Auto), portio::PortError);
        // Read through the simulation itself, not the recording port, so these checks add no
        // accesses or events.
        EXPECT_EQ(sim->ReadByte(kBase), kData);
        EXPECT_EQ(sim->ReadByte(kBase + 2), kControl);
        // As the last event is "end", the writes that restored the port also took place inside the
        // burst.
        EXPECT_EQ(port.events.back(), "end") << "the burst was left open";
    }
}

// A printer on the port takes a byte when nStrobe falls while nInit is high and nSelectIn low.
TEST(SelfTest, NeverStrobesAListeningPrinter) {
    // The starting states differ in what a printer would see: 0x0C has it listening with nStrobe
    // high, 0x0D listening with nStrobe already low, 0x04 not selected, and 0x00 not selected with
    // nInit low.
    for (const uint8_t control : {uint8_t{0x0C}, uint8_t{0x0D}, uint8_t{0x04}, uint8_t{0x00}}) {
        SCOPED_TRACE("control before the test " + std::to_string(control));
        kittest::TempDir dir;
        auto sim = OpenSim(dir, {});
        sim->WriteByte(kBase + 2, control);
        RecordingPort port(*sim, 0);
        // Wiring B is the one whose plug uses pins 1, 16 and 17, the lines this rule is about.
        selftest::Run(port, kBase, Wiring::B);
        ASSERT_FALSE(port.controls.empty());
        // Starts from the byte that was there before the run, so the very first control write is
        // judged as a change as well.
        portio::Registers before{0, 0, control};
        for (const uint8_t written : port.controls) {
            const portio::Registers after{0, 0, written};
            // Compares levels on the pins, not register bits. Going from 0x0C to 0x0D sets the
            // inverted strobe bit, so pin 1 falls while pin 16 is high and pin 17 low, and the
            // check fails. Going from 0x04 to 0x05 also lowers pin 1, but pin 17 is high, so it is
            // allowed.
            const bool strobeFalls = portio::LevelOf(*portio::LineOfPin(1), before) &&
                                     !portio::LevelOf(*portio::LineOfPin(1), after);
            // Uses the state after the write, so a single byte that selects the printer and lowers
            // nStrobe at once counts as a strobe.
            const bool listening = portio::LevelOf(*portio::LineOfPin(16), after) &&
                                   !portio::LevelOf(*portio::LineOfPin(17), after);
            // The cast prints the control byte as a number; a uint8_t would be streamed as a
            // character.
            EXPECT_FALSE(strobeFalls && listening) << "control " << int{written};
            before = after;
        }
        EXPECT_EQ(port.controls.back(), control);
    }
}

// Combines a stuck input with a short and checks each kind of line in the report. Pairs 3-13, 4-12
// and 5-10 fail, and the two that still pass are enough for Auto to settle on A.
TEST(SelfTestFormat, NamesEachPairAndTheFailedPins) {
    kittest::TempDir dir;
    auto ports = OpenSim(dir, {"A", "13:1", "12-10"});
    const std::string text = Format(selftest::Run(*ports, kBase, Wiring::Auto));
    EXPECT_THAT(text, HasSubstr("port at 888 (0x378), wiring A (detected)"));
    EXPECT_THAT(text, HasSubstr("pin 2 (D0) -> pin 15 (nFault): pass, wrote 1 read 1, wrote 0 "
                                "read 0\n"));
    EXPECT_THAT(text, HasSubstr("pin 3 (D1) -> pin 13 (Select): FAIL, wrote 1 read 1, wrote 0 "
                                "read 1: line 3-13 is stuck high\n"));
    // Joined lines read low when either is low: driving pin 4 high while pin 5 is low still reads
    // 0. Both readings are therefore 0, as they would be for a line stuck low, yet the report has
    // to name the short.
    EXPECT_THAT(text, HasSubstr("pin 4 (D2) -> pin 12 (PError): FAIL, wrote 1 read 0, wrote 0 "
                                "read 0: line 4-12 is shorted with line 5-10\n"));
    EXPECT_THAT(text, HasSubstr("3 of 5 pin pairs fail: 3-13, 4-12, 5-10.\n"));
}

TEST(SelfTestFormat, AllPassSaysSo) {
    kittest::TempDir dir;
    auto ports = OpenSim(dir, {"B"});
    const std::string text = Format(selftest::Run(*ports, kBase, Wiring::B));
    // The colon straight after the letter shows that no "(detected)" is added when the caller
    // named the wiring.
    EXPECT_THAT(text, HasSubstr("wiring B:\n"));
    EXPECT_THAT(text, HasSubstr("All 5 pin pairs pass.\n"));
    EXPECT_THAT(text, Not(HasSubstr("FAIL")));
}

// Without a plug the report has no pairs to list, so the text has to say which pins to join for
// either wiring.
TEST(SelfTestFormat, NoPlugExplainsInsteadOfListingFailures) {
    kittest::TempDir dir;
    auto ports = OpenSim(dir, {});
    const std::string text = Format(selftest::Run(*ports, kBase, Wiring::Auto));
    EXPECT_THAT(text, HasSubstr("Found no loopback plug on the port at 888 (0x378)"));
    EXPECT_THAT(text, HasSubstr("wired as A (pins 2-15, 3-13, 4-12, 5-10, 6-11) or B (1-13, "
                                "2-15, 16-10, 17-11, 14-12)"));
    EXPECT_THAT(text, Not(HasSubstr("FAIL")));
}

// A wiring the user names is always tested pair by pair; only auto may conclude "no plug", and
// a failing named wiring is checked against the other one.
struct NamedWiringCase {
    const char* name;
    Setup sim;
    Wiring asked;
    bool noPlug;
    std::vector<std::string> says;
    std::vector<std::string> saysNot;
};

class SelfTestNamedWiring : public ::testing::TestWithParam<NamedWiringCase> {};

// Each row is a run that does not pass, which is why AllPassed is checked here and not stored in
// the row.
TEST_P(SelfTestNamedWiring, ReportsEveryPairOrTheOtherWiring) {
    const NamedWiringCase& c = GetParam();
    kittest::TempDir dir;
    auto ports = OpenSim(dir, c.sim);
    const Report report = selftest::Run(*ports, kBase, c.asked);
    EXPECT_EQ(report.NoPlug(), c.noPlug);
    EXPECT_FALSE(report.AllPassed());
    const std::string text = Format(report);
    for (const std::string& s : c.says) {
        EXPECT_THAT(text, HasSubstr(s));
    }
    for (const std::string& s : c.saysNot) {
        EXPECT_THAT(text, Not(HasSubstr(s)));
    }
}

// Pair 2-15 is on both plugs, so plug B tested as A still has one passing pair and must not be
// told "No pair passes". In the broken plug B row, "10:0" spoils pair 16-10; wiring B then no
// longer passes in full, so the report must not claim that the plug is wired as B.
INSTANTIATE_TEST_SUITE_P(
    Rows, SelfTestNamedWiring,
    ::testing::Values(NamedWiringCase{"dead_port_as_a",
                                      {},
                                      Wiring::A,
                                      false,
                                      {"wiring A:\n", "FAIL",
                                       "5 of 5 pin pairs fail: 2-15, 3-13, 4-12, 5-10, 6-11.",
                                       "No pair passes: check that a loopback plug wired as A"},
                                      {"no loopback plug", "wired as B"}},
                      NamedWiringCase{
                          "dead_port_as_b",
                          {},
                          Wiring::B,
                          false,
                          {"wiring B:\n", "5 of 5 pin pairs fail", "wired as B (pins 1-13"},
                          {"no loopback plug"}},
                      NamedWiringCase{"plug_b_tested_as_a",
                                      {"B"},
                                      Wiring::A,
                                      false,
                                      {"wiring A:\n",
                                       "All pairs of wiring B pass: the plug is wired as B. Run "
                                       "the test with wiring B, or auto to detect it."},
                                      {"No pair passes"}},
                      NamedWiringCase{"plug_a_tested_as_b",
                                      {"A"},
                                      Wiring::B,
                                      false,
                                      {"All pairs of wiring A pass: the plug is wired as A."},
                                      {}},
                      NamedWiringCase{"broken_plug_b_tested_as_a_is_not_called_b",
                                      {"B", "10:0"},
                                      Wiring::A,
                                      false,
                                      {"wiring A:\n"},
                                      {"the plug is wired as"}},
                      NamedWiringCase{"dead_port_auto_is_no_plug",
                                      {},
                                      Wiring::Auto,
                                      true,
                                      {"Found no loopback plug", "of wiring A or B"},
                                      {"FAIL", "No pair passes"}}),
    kittest::RowName());

// Builds the result by hand with no port, since FaultText needs only the wire, the fault and, for
// a short, the other wire. A pair without a fault gives an empty text.
TEST(SelfTestFormat, FaultsAreNamedByTheirLine) {
    PairResult pair;
    pair.wire = {2, 15};
    const std::vector<std::pair<Fault, std::string>> rows{
        {Fault::StuckHigh, "line 2-15 is stuck high"},
        {Fault::StuckLow, "line 2-15 is stuck low"},
        {Fault::NotFollowing, "line 2-15 does not follow what pin 2 drives"},
        {Fault::None, ""},
    };
    for (const auto& [fault, text] : rows) {
        pair.fault = fault;
        EXPECT_EQ(FaultText(pair), text);
    }
    pair.fault = Fault::Shorted;
    pair.shortedWith = {3, 13};
    EXPECT_EQ(FaultText(pair), "line 2-15 is shorted with line 3-13");
}

// The whole name has to match apart from its case: "autos" begins with a valid name and is still
// refused, as is an empty one.
TEST(SelfTestWiring, NamesAreCaseInsensitive) {
    EXPECT_EQ(WiringNamed("a"), Wiring::A);
    EXPECT_EQ(WiringNamed("B"), Wiring::B);
    EXPECT_EQ(WiringNamed("AUTO"), Wiring::Auto);
    EXPECT_EQ(WiringNamed("c"), std::nullopt);
    EXPECT_EQ(WiringNamed("autos"), std::nullopt);
    EXPECT_EQ(WiringNamed(""), std::nullopt);
}

}  // namespace
}  // namespace selftest
