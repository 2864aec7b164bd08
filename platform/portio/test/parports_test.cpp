#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixtures.h"
#include "portio/portio.h"
#include "portio/system.h"

namespace portio {
namespace {

using ::testing::ElementsAre;
using testing::FakeMachine;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::WriteFile;

struct BaseAddrCase {
    const char* name;
    std::string content;
    std::optional<uint16_t> base;  // nullopt: the entry is skipped
};

class BaseAddr : public ::testing::TestWithParam<BaseAddrCase> {};

TEST_P(BaseAddr, FirstNumberOnTheLineIsTheBase) {
    testing::TempDir dir;
    WriteFile(dir / "parport0" / "base-addr", GetParam().content);
    const auto ports = ListParallelPorts(dir.path());
    if (GetParam().base) {
        ASSERT_EQ(ports.size(), 1u);
        EXPECT_EQ(ports[0].name, "parport0");
        EXPECT_EQ(ports[0].base, *GetParam().base);
    } else {
        EXPECT_THAT(ports, IsEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Contents, BaseAddr,
    ::testing::Values(BaseAddrCase{"BaseAndEcpBase", "888\t1912\n", 888},
                      BaseAddrCase{"BaseAndNoEcp", "632\t0\n", 632},
                      BaseAddrCase{"BaseAlone", "956", 956},
                      BaseAddrCase{"LeadingBlanks", "  \t888 1912\n", 888},
                      BaseAddrCase{"HighestServableBase", "65533\t0\n", 65533},
                      BaseAddrCase{"RegistersPastThePortSpace", "65534\t0\n", std::nullopt},
                      BaseAddrCase{"BeyondThePortSpace", "70000\t0\n", std::nullopt},
                      BaseAddrCase{"NotANumber", "abc\n", std::nullopt},
                      BaseAddrCase{"NumberGluedToText", "888abc\n", std::nullopt},
                      BaseAddrCase{"Negative", "-1\t0\n", std::nullopt},
                      BaseAddrCase{"Empty", "", std::nullopt}),
    testing::RowName());

TEST(ListParallelPorts, TakesOnlyParportDirectoriesInNumericOrder) {
    testing::TempDir dir;
    WriteFile(dir / "parport10" / "base-addr", "956\n");
    WriteFile(dir / "parport2" / "base-addr", "632\n");
    WriteFile(dir / "parport0" / "base-addr", "888\n");
    WriteFile(dir / "default" / "spintime", "500\n");
    WriteFile(dir / "parportx" / "base-addr", "1000\n");
    WriteFile(dir / "parport" / "base-addr", "1004\n");
    std::filesystem::create_directories(dir / "parport3");  // no base-addr
    const auto ports = ListParallelPorts(dir.path());
    std::vector<std::pair<std::string, int>> seen;
    seen.reserve(ports.size());
    for (const auto& p : ports) {
        seen.emplace_back(p.name, p.base);
    }
    EXPECT_THAT(seen, ElementsAre(std::pair<std::string, int>{"parport0", 888},
                                  std::pair<std::string, int>{"parport2", 632},
                                  std::pair<std::string, int>{"parport10", 956}));
}

TEST(ListParallelPorts, MissingTreeGivesNone) {
    testing::TempDir dir;
    EXPECT_THAT(ListParallelPorts(dir / "absent"), IsEmpty());
}

TEST(ListParallelPorts, ThisMachineReadsTheKernelTree) {
    const auto root = SystemPaths{}.parportRoot;
    const auto ports = ListParallelPorts();
    if (!std::filesystem::exists(root)) {
        EXPECT_THAT(ports, IsEmpty());
    }
    EXPECT_EQ(ports.size(), ListParallelPorts(root).size());
}

TEST(DescribeParallelPorts, NamesTheServingBackendOrTheProblem) {
    FakeMachine machine;
    machine.AddParport(0, "888\t1912\n");
    machine.AddParport(1, "632\n");
    machine.kernel->openErrors[machine.Device(1)] = EACCES;
    machine.kernel->grantError = EPERM;
    machine.kernel->portFileError = EACCES;
    const auto found = DescribeParallelPorts(machine.env);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].port.name, "parport0");
    EXPECT_EQ(found[0].device, machine.Device(0).string());
    EXPECT_EQ(found[0].backend, "ppdev");
    EXPECT_EQ(found[0].problem, "");
    EXPECT_EQ(found[1].port.base, 632);
    EXPECT_EQ(found[1].backend, "");
    EXPECT_THAT(found[1].problem, HasSubstr("ppdev: no permission"));
    EXPECT_THAT(found[1].problem, HasSubstr("direct: "));
    EXPECT_THAT(found[1].problem, HasSubstr("devport: "));
    EXPECT_THAT(found[1].problem, HasSubstr("Join the lp group"));
    EXPECT_THAT(found[1].problem, HasSubstr("VESKO_PORT_ACCESS=sim"));
}

TEST(DescribeParallelPorts, ProbesWithoutTouchingRegistersAndGivesEverythingBack) {
    FakeMachine machine;
    auto lpt = machine.AddParport(0, "888\n");
    machine.kernel->openErrors[machine.Device(0)] = ENOENT;
    machine.kernel->grantError = 0;
    const auto found = DescribeParallelPorts(machine.env);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].backend, "direct");
    EXPECT_EQ(machine.kernel->outstandingGrants, 0);
    EXPECT_THAT(machine.kernel->touched, IsEmpty());
    EXPECT_EQ(lpt->claims, 0);
}

}  // namespace
}  // namespace portio
