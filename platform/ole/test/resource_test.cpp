/*
 * Tests how resources are packed, read out of ELF modules and compiled from a manifest. Pack
 * builds a blob and Table::Parse turns it into a table searched by type, id and language, so the
 * format is first checked in memory. The module tests then take a blob from a real shared library,
 * and the ElfReader tests cut or alter that library's bytes. The last tests run the rescomp
 * program on small manifests and look at its exit code, messages and output file.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include "fake_ids.h"
#include "kittest/row_name.h"
#include "ole/resource.h"
#include "ole/typelib.h"
#include "test_support.h"

namespace {

using ole::resource::PackItem;
using ole::resource::Table;
using ole::resource::Type;

// The build passes these paths in as string macros.
const std::string kFakeModule = OLE_FAKE_MODULE;
const std::string kPlainLibrary = OLE_PLAIN_LIBRARY;
const std::string kRescomp = OLE_RESCOMP;

// Uses EXPECT because a gtest ASSERT returns without a value and does not compile in a function
// that returns a string. The caller therefore goes on after a failure and has to cope with an
// empty blob.
std::string FakeModuleBlob() {
    std::string blob;
    EXPECT_EQ(ole::resource::ReadModuleFileResources(kFakeModule, &blob), S_OK)
        << ole::LastErrorDetail();
    return blob;
}

// Lookup tries the exact language, then the same primary language, then neutral, then the first
// entry with that id. The primary language is the low 10 bits: 0x0409 and 0x0809 both give 0x09,
// so id 3 is found as British. For 0x040C, id 1 has neither a relative nor a neutral entry, so the
// first one packed, 0x0409, is used.
TEST(ResourceTable, PackedEntriesAreFoundByTypeIdAndLanguage) {
    const std::string blob = ole::resource::Pack({
        PackItem{Type::String, 1, 0x0409, "Vesko Control"},
        PackItem{Type::String, 1, 0x0407, "Vesko Steuerelement"},
        PackItem{Type::String, 2, 0x0000, "neutral"},
        PackItem{Type::String, 3, 0x0809, "British"},
        PackItem{Type::Bitmap, 1, 0x0409, "png bytes"},
        PackItem{Type::String, 4, 0x0409, ""},
    });
    Table t;
    ASSERT_EQ(Table::Parse(blob, &t), S_OK);
    EXPECT_EQ(t.Entries().size(), 6u);
    EXPECT_EQ(t.String(1, 0x0409), "Vesko Control");
    EXPECT_EQ(t.String(1, 0x0407), "Vesko Steuerelement");
    EXPECT_EQ(t.String(3, 0x0409), "British") << "same primary language";
    EXPECT_EQ(t.String(2, 0x0409), "neutral") << "then the neutral language";
    EXPECT_EQ(t.String(1, 0x040C), "Vesko Control") << "then the first of any language";
    EXPECT_EQ(t.String(4, 0x0409), "") << "an empty string is still found";
    EXPECT_EQ(t.String(5, 0x0409), std::nullopt);
    EXPECT_EQ(t.Find(Type::Bitmap, 1, 0x0409), "png bytes");
    EXPECT_EQ(t.Find(Type::Icon, 1, 0x0409), std::nullopt) << "types are not mixed";
}

// The loop starts at 1 because an empty blob is valid and means an empty table. A refused blob
// must leave no entries behind.
TEST(ResourceTable, EveryTruncatedBlobIsRefused) {
    const std::string blob = ole::resource::Pack(
        {PackItem{Type::String, 1, 0x0409, "abc"}, PackItem{Type::Dialog, 1, 0x0409, "dlg"}});
    for (size_t n = 1; n < blob.size(); ++n) {
        Table t;
        EXPECT_EQ(Table::Parse(std::string_view(blob.data(), n), &t), E_INVALIDARG) << n;
        EXPECT_TRUE(t.Empty());
    }
    Table empty;
    EXPECT_EQ(Table::Parse("", &empty), S_OK);
    EXPECT_TRUE(empty.Empty());
}

TEST(ResourceTable, OffsetsPointingOutsideAreRefused) {
    std::string blob = ole::resource::Pack({PackItem{Type::String, 1, 0x0409, "abc"}});
    // Byte 16 becomes 0xF0, which makes the offset at least 240, past the end of a blob with one
    // entry and three bytes of data.
    blob[8 + 8] = static_cast<char>(0xF0);  // the first entry's offset
    Table t;
    EXPECT_EQ(Table::Parse(blob, &t), E_INVALIDARG);
    std::string wrongMagic = ole::resource::Pack({});
    wrongMagic[0] = 'X';
    EXPECT_EQ(Table::Parse(wrongMagic, &t), E_INVALIDARG);
}

// The container has to fit exactly: every shorter length is refused, including zero, and so is one
// extra byte.
TEST(ResourceTable, IconContainerSplitsIntoItsImages) {
    const std::string icon = ole::resource::PackIcon({"big", "small!"});
    std::vector<std::string_view> images;
    ASSERT_TRUE(ole::resource::SplitIcon(icon, &images));
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0], "big");
    EXPECT_EQ(images[1], "small!");
    for (size_t n = 0; n < icon.size(); ++n) {
        EXPECT_FALSE(ole::resource::SplitIcon(std::string_view(icon.data(), n), &images)) << n;
    }
    EXPECT_FALSE(ole::resource::SplitIcon(icon + "x", &images)) << "bytes left over";
}

// The carriage return is dropped, lines without = or without a name are skipped, and the split is
// at the first =, so LegalCopyright keeps a=b as its value.
TEST(ResourceTable, VersionTextGivesNameValuePairs) {
    const auto pairs = ole::resource::ParseVersionText(
        "FileVersion=1, 0, 2, 0\r\nnot a pair\n=no name\nLegalCopyright=a=b\n");
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0], (std::pair<std::string, std::string>{"FileVersion", "1, 0, 2, 0"}));
    EXPECT_EQ(pairs[1], (std::pair<std::string, std::string>{"LegalCopyright", "a=b"}));
}

// A type added to the enum has to be added to this list as well, or its name goes unchecked.
// TypeFromName ignores letter case.
TEST(ResourceTable, TypeNamesRoundTrip) {
    for (Type t :
         {Type::TypeLib, Type::Bitmap, Type::Icon, Type::Dialog, Type::String, Type::Version}) {
        Type back{};
        ASSERT_TRUE(ole::resource::TypeFromName(ole::resource::TypeName(t), &back));
        EXPECT_EQ(back, t);
    }
    Type back{};
    EXPECT_TRUE(ole::resource::TypeFromName("typelib", &back));
    EXPECT_FALSE(ole::resource::TypeFromName("CURSOR", &back));
}

TEST(ModuleFileResources, CarryEverythingTheManifestNamed) {
    const std::string blob = FakeModuleBlob();
    Table t;
    ASSERT_EQ(Table::Parse(blob, &t), S_OK);
    EXPECT_EQ(t.String(1, 0x0409), "Fake Control");
    EXPECT_EQ(t.String(2, 0x0409), "Fake Property Page");
    EXPECT_EQ(t.String(1, 0x0407), "Attrappe \"1\"");

    const auto tlb = t.Find(Type::TypeLib, 1, 0x0409);
    ASSERT_TRUE(tlb);
    EXPECT_EQ(std::string(*tlb), ole::typelib::Encode(fake::Library()))
        << "the generator's library, byte for byte";

    const auto bitmap = t.Find(Type::Bitmap, 1, 0x0409);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(std::string(*bitmap), oletest::ReadFile(OLE_FIXTURES "/toolbox.png"));

    const auto icon = t.Find(Type::Icon, 1, 0x0409);
    ASSERT_TRUE(icon);
    std::vector<std::string_view> images;
    ASSERT_TRUE(ole::resource::SplitIcon(*icon, &images));
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(std::string(images[0]), oletest::ReadFile(OLE_FIXTURES "/icon32.png"));
    EXPECT_EQ(std::string(images[1]), oletest::ReadFile(OLE_FIXTURES "/icon16.png"));

    const auto version = t.Find(Type::Version, 1, 0x0409);
    ASSERT_TRUE(version);
    EXPECT_EQ(ole::resource::ParseVersionText(*version)[0].second, "1, 0, 2, 0");
}

TEST(ModuleFileResources, ProgramWithoutResourcesHasAnEmptyTable) {
    EXPECT_TRUE(ole::resource::ModuleResources().Empty());
}

struct FileCase {
    const char* name;
    std::string path;
    HRESULT hr;
};

class ModuleFileRefusal : public ::testing::TestWithParam<FileCase> {};

TEST_P(ModuleFileRefusal, SaysWhatIsWrong) {
    // Starts non-empty to show that the call clears the output even when it fails. S_FALSE marks a
    // readable module that simply has no resources.
    std::string blob = "untouched";
    EXPECT_EQ(ole::resource::ReadModuleFileResources(GetParam().path, &blob), GetParam().hr);
    EXPECT_TRUE(blob.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Resources, ModuleFileRefusal,
    ::testing::Values(FileCase{"missing_file", "/nonexistent/FAKE.OCX", STG_E_FILENOTFOUND},
                      FileCase{"folder", "/", TYPE_E_CANTLOADLIBRARY},
                      FileCase{"text_file", OLE_FIXTURES "/version.txt", TYPE_E_CANTLOADLIBRARY},
                      FileCase{"module_without_resources", kPlainLibrary, S_FALSE}),
    kittest::RowName());

// Offset of the section header table, read the simple way for the test.
uint64_t SectionTableOffset(const std::string& elf) {
    uint64_t off = 0;
    // Reads the 8-byte little-endian field at 0x28 of a 64-bit ELF header, highest byte first.
    // Bytes 00 10 followed by zeros give 0x10, then 0x10 << 8 = 0x1000. The cast to uint8_t stops
    // bytes above 0x7F from being sign-extended.
    for (int i = 7; i >= 0; --i) {
        off = (off << 8) | static_cast<uint8_t>(elf[0x28 + i]);
    }
    return off;
}

TEST(ElfReader, EveryTruncationOfTheModuleFailsCleanlyOrFindsTheWholeSection) {
    const std::string elf = oletest::ReadFile(kFakeModule);
    const std::string whole = FakeModuleBlob();
    ASSERT_FALSE(whole.empty());
    // Every cut through the file header and through the section header table at the end, where
    // the reader's decisions change; a sparse sample of the bytes in between, which it never
    // reads unless the tables point there.
    const size_t shoff = SectionTableOffset(elf);
    ASSERT_LT(shoff, elf.size());
    std::vector<size_t> cuts;
    // The step is 1 below 4096 and again once n is within 64 bytes of the section table, otherwise
    // 257. Being odd, 257 makes the sampled cuts fall on changing alignments.
    for (size_t n = 0; n < elf.size(); n += (n < 4096 || n + 64 >= shoff) ? 1 : 257) {
        cuts.push_back(n);
    }
    for (size_t n : cuts) {
        std::string blob;
        const HRESULT hr = ole::resource::ReadElfResources(std::string_view(elf.data(), n), &blob);
        ASSERT_TRUE(hr == TYPE_E_CANTLOADLIBRARY || hr == S_FALSE || hr == S_OK) << n;
        // Success on a cut file is allowed only with the complete blob; a shortened one would pass
        // for real data.
        if (hr == S_OK) {
            ASSERT_EQ(blob, whole) << n;
        }
    }
}

TEST(ElfReader, DamagedHeadersNeverCrash) {
    const std::string elf = oletest::ReadFile(kFakeModule);
    const uint64_t shoff = SectionTableOffset(elf);
    ASSERT_LT(shoff, elf.size());
    // The file header and every section header are where a hostile file would lie.
    std::vector<size_t> positions;
    for (size_t i = 0; i < 64; ++i) {
        positions.push_back(i);
    }
    for (size_t i = shoff; i < elf.size(); ++i) {
        positions.push_back(i);
    }
    std::string bad = elf;
    for (size_t pos : positions) {
        for (const int mask : {0x01, 0x10, 0x80, 0xFF}) {
            // The mask is applied to the original byte, so damage does not add up: 0x02 becomes
            // 0x03, 0x12, 0x82 and 0xFD in turn. The byte is restored before the next position,
            // which leaves one damaged byte at a time.
            bad[pos] = static_cast<char>(elf[pos] ^ mask);
            std::string blob;
            const HRESULT hr = ole::resource::ReadElfResources(bad, &blob);
            ASSERT_TRUE(hr == TYPE_E_CANTLOADLIBRARY || hr == S_FALSE || hr == S_OK) << pos;
        }
        bad[pos] = elf[pos];
    }
}

TEST(ElfReader, ThirtyTwoBitOrBigEndianFilesAreRefused) {
    std::string elf = oletest::ReadFile(kFakeModule);
    std::string blob;
    elf[4] = 1;  // 32-bit class
    EXPECT_EQ(ole::resource::ReadElfResources(elf, &blob), TYPE_E_CANTLOADLIBRARY);
    // The class goes back to 64-bit first; otherwise the second refusal could still come from the
    // class and say nothing about byte order.
    elf[4] = 2;
    elf[5] = 2;  // big-endian
    EXPECT_EQ(ole::resource::ReadElfResources(elf, &blob), TYPE_E_CANTLOADLIBRARY);
}

// --- rescomp ----------------------------------------------------------------------------------

struct RescompRun {
    int status;
    std::string errors;
};

// Runs the compiler through the shell with its error output sent to a file. A status of -1 means
// the shell did not exit normally and cannot be confused with an exit code, which is 0 to 255.
RescompRun RunRescomp(const std::string& dir, const std::string& manifest) {
    oletest::WriteFile(dir + "/m.rsrc", manifest);
    const std::string cmd = "'" + kRescomp + "' --manifest '" + dir + "/m.rsrc' --output '" + dir +
                            "/out.cpp' 2>'" + dir + "/err.txt'";
    const int rc = std::system(cmd.c_str());
    return RescompRun{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, oletest::ReadFile(dir + "/err.txt")};
}

struct BadManifest {
    const char* name;
    const char* text;
    const char* message;
};

class RescompRefusal : public oletest::FreshRegistry,
                       public ::testing::WithParamInterface<BadManifest> {};

TEST_P(RescompRefusal, StopsTheBuildWithTheLineToFix) {
    const RescompRun r = RunRescomp(Dir(), GetParam().text);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.errors.find(GetParam().message), std::string::npos) << r.errors;
    // No output file may remain, or a later build step could pick up the result of a refused
    // manifest.
    EXPECT_FALSE(std::filesystem::exists(Dir() + "/out.cpp"));
}

INSTANTIATE_TEST_SUITE_P(
    Rescomp, RescompRefusal,
    ::testing::Values(
        BadManifest{"unknown_type", "# c\nCURSOR 1 0x0409 a.cur\n",
                    "m.rsrc:2: unknown resource type"},
        BadManifest{"id_out_of_range", "STRING 70000 0x0409 \"x\"\n", "m.rsrc:1: the id"},
        BadManifest{"negative_language", "STRING 1 -1 \"x\"\n", "m.rsrc:1: the language"},
        BadManifest{"missing_file", "BITMAP 1 0x0409 nothing.png\n", "cannot find the file"},
        BadManifest{"unquoted_string", "STRING 1 0x0409 Vesko\n", "one double-quoted text"},
        BadManifest{"unterminated_string", "STRING 1 0x0409 \"Vesko\n", "unterminated"},
        BadManifest{"duplicate", "STRING 1 0x0409 \"a\"\nSTRING 1 0x0409 \"b\"\n",
                    "m.rsrc:2: this resource is already defined"},
        BadManifest{"too_few_words", "STRING 1\n", "expected TYPE ID LANG"}),
    kittest::RowName());

class Rescomp : public oletest::FreshRegistry {};

// Even without entries the generated source has to mention .kitrsrc, so an empty manifest still
// yields usable output instead of an error.
TEST_F(Rescomp, EmptyManifestMakesAnEmptyTable) {
    const RescompRun r = RunRescomp(Dir(), "# nothing yet\n\n");
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_NE(oletest::ReadFile(Dir() + "/out.cpp").find(".kitrsrc"), std::string::npos);
}

}  // namespace
