/*
 * Checks the helpers the other tests lean on: a scoped environment variable, a temporary folder
 * and the naming of table rows. The first two work through their destructors, so the inner blocks
 * matter: the checks after a closing brace look at what was put back or removed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "kittest/row_name.h"
#include "kittest/scoped_env.h"
#include "kittest/temp_dir.h"

namespace {

constexpr const char* kVar = "KITTEST_SCOPED_ENV_PROBE";

TEST(ScopedEnv, PutsBackTheOldValueOrItsAbsence) {
    ::unsetenv(kVar);
    {
        kittest::ScopedEnv set(kVar, "one");
        EXPECT_STREQ(std::getenv(kVar), "one");
        {
            // Nested in the first scope, so what it must put back is "one", not the absence from
            // before the test.
            kittest::ScopedEnv removed(kVar, std::nullopt);
            EXPECT_EQ(std::getenv(kVar), nullptr);
            removed.Set("two");
            EXPECT_STREQ(std::getenv(kVar), "two");
        }
        EXPECT_STREQ(std::getenv(kVar), "one");
    }
    EXPECT_EQ(std::getenv(kVar), nullptr);
}

TEST(TempDir, IsUnderTheTestHomeAndGoesWithItsContents) {
    std::filesystem::path kept;
    {
        kittest::TempDir outer("outer");
        // Points the home at outer before dir is made. The locals go in reverse order, so dir is
        // removed first, then the variable is put back, then outer goes.
        kittest::ScopedEnv testHome("KIT_TEST_HOME", outer.path().string());
        kittest::TempDir dir("probe");
        kept = dir.path();
        EXPECT_EQ(kept.parent_path(), outer.path());
        EXPECT_EQ(kept.filename().string().rfind("probe.", 0), 0u);
        std::filesystem::create_directories(dir / "a/b");
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the folder is removed.
        std::ofstream(dir / "a/b/file") << "x";
    }
    EXPECT_FALSE(std::filesystem::exists(kept));
}

// This row type and the two after it differ in the name of their text member, and one RowName must
// serve all three.
struct Named {
    const char* name;
};
struct Described {
    const char* what;
};
struct Behaviour {
    std::string behaviour;
};

TEST(RowName, KeepsLettersAndDigitsAndReplacesTheRest) {
    EXPECT_EQ(kittest::RowNameFrom("a b-c.9_Z"), "a_b_c_9_Z");
    // Works byte by byte: the two bytes of one UTF-8 letter and the exclamation mark give three
    // underscores.
    EXPECT_EQ(kittest::RowNameFrom("\xC3\xA9!"), "___");
}

TEST(RowName, NamesARowByWhicheverDescriptionItHas) {
    const kittest::RowName name;
    EXPECT_EQ(name(::testing::TestParamInfo<Named>(Named{"by name"}, 0)), "by_name");
    EXPECT_EQ(name(::testing::TestParamInfo<Described>(Described{"what-it-does"}, 1)),
              "what_it_does");
    EXPECT_EQ(name(::testing::TestParamInfo<Behaviour>(Behaviour{"Behaves"}, 2)), "Behaves");
}

}  // namespace
