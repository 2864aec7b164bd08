/*
 * Tests the writer from three sides: the exact bytes of a small package, packages read back
 * through clsUnPackage, and a table of inputs that must be refused. The tests work in a scratch
 * folder, root_, where helpers create the input files. The table drives one test that also checks
 * that an earlier package survives the refusal. The name helpers are tested on plain strings,
 * without files.
 */
#include "PackageWriter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "PackageTestSupport.h"
#include "unpackage/clsUnPackage.h"

namespace mkpackage {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using unpacker::testing::FolderListing;
using unpacker::testing::ReadFile;
using unpacker::testing::WriteFile;

// Returns the path as text, ready for PackageInput::path; the name on disk is independent of the
// name stored in the package.
std::string MakeInput(const fs::path& root, const std::string& name, const std::string& bytes) {
    WriteFile(root / name, bytes);
    return (root / name).string();
}

// Sparse, so inputs beyond 2 GiB cost nothing.
std::string MakeSparse(const fs::path& root, const std::string& name, std::uintmax_t size) {
    WriteFile(root / name, "");
    // Growing the empty file sets its length without writing data, which is enough for fstat to
    // report the large size.
    fs::resize_file(root / name, size);
    return (root / name).string();
}

class WriterTest : public unpacker::testing::ScratchTest {
protected:
    std::string Input(const std::string& name, const std::string& bytes) {
        return MakeInput(root_, name, bytes);
    }
};

TEST_F(WriterTest, WritesTheWorkedExampleByteForByte) {
    const std::string error = WritePackage(
        (root_ / "out.pac").string(), {{"a.txt", Input("one", "abc")}, {"bb", Input("two", "")}});
    ASSERT_EQ(error, "");
    // The 28 bytes are 8 of header, two records of 5, the names (5 + 2) and 3 of data; "bb" is
    // empty and adds none. The length is given because the literal contains NUL bytes.
    EXPECT_EQ(ReadFile(root_ / "out.pac"),
              std::string("QZFP\0\0\0\x02\x05\x03\0\0\0\x02\0\0\0\0a.txtbbabc", 28));
}

TEST_F(WriterTest, ThePackageReadsBackThroughTheReader) {
    // More than two of the writer's 128 KiB buffers (262144 bytes), so the copy loop has to go
    // round at least three times.
    const std::string big = unpacker::testing::CountingBytes(300000);
    const fs::path out = root_ / "three.pac";
    // The empty file sits between two others to show that an entry of size zero does not disturb
    // the start of the next.
    ASSERT_EQ(WritePackage(out.string(), {{"big.bin", Input("big", big)},
                                          {"empty", Input("empty", "")},
                                          {"note.txt", Input("note", "hello")}}),
              "");
    fs::create_directory(root_ / "dest");
    unpacker::clsUnPackage reader;
    reader.Package(out.string());
    reader.Destination((root_ / "dest").string());
    ASSERT_TRUE(reader.Initialise());
    EXPECT_EQ(reader.NumberOfFiles(), 3);
    for (const char* name : {"big.bin", "empty", "note.txt"}) {
        ASSERT_TRUE(reader.ExtractFile(name)) << name;
    }
    EXPECT_EQ(ReadFile(root_ / "dest" / "big.bin"), big);
    EXPECT_EQ(ReadFile(root_ / "dest" / "empty"), "");
    EXPECT_EQ(ReadFile(root_ / "dest" / "note.txt"), "hello");
}

TEST_F(WriterTest, AcceptsExactly255Files) {
    const std::string one = Input("one", "1");
    // Equal names are no error for WritePackage, so one file can stand in for all 255 entries. 255
    // is the largest count that fits in its byte, and a reader taking that byte as signed would
    // see -1.
    std::vector<PackageInput> inputs(255, PackageInput{"n", one});
    ASSERT_EQ(WritePackage((root_ / "out.pac").string(), inputs), "");
    unpacker::clsUnPackage reader;
    reader.Package((root_ / "out.pac").string());
    ASSERT_TRUE(reader.Initialise());
    EXPECT_EQ(reader.NumberOfFiles(), 255);
}

struct ErrorCase {
    const char* behaviour;
    // A function rather than a ready list, because the table is built before any test has a
    // scratch folder. The lambdas capture nothing, so they convert to plain function pointers.
    std::vector<PackageInput> (*inputs)(const fs::path& root);
    const char* message;
};

class WriterError : public WriterTest, public ::testing::WithParamInterface<ErrorCase> {};

const ErrorCase kErrors[] = {
    {"no_files", [](const fs::path&) { return std::vector<PackageInput>{}; },
     "holds 1 to 255 files"},
    {"256_files",
     [](const fs::path& root) {
         return std::vector<PackageInput>(256, PackageInput{"n", MakeInput(root, "f", "1")});
     },
     "too many files: 256 given, a package holds at most 255"},
    {"a_name_of_256_bytes",
     [](const fs::path& root) {
         // The name breaks no rule of the reader, so it passes the first loop and is stopped by
         // the length check, one byte over the limit.
         return std::vector<PackageInput>{{std::string(256, 'n'), MakeInput(root, "f", "1")}};
     },
     "is 256 bytes long; a package stores names of at most 255 bytes"},
    {"a_missing_input",
     [](const fs::path& root) {
         // The file is deliberately not created. The expected text begins at the end of the quoted
         // path, so it does not depend on where the scratch folder lies.
         return std::vector<PackageInput>{{"gone", (root / "gone").string()}};
     },
     "gone': No such file or directory"},
    {"a_folder_as_input",
     [](const fs::path& root) {
         fs::create_directory(root / "folder");
         return std::vector<PackageInput>{{"folder", (root / "folder").string()}};
     },
     "folder': not a regular file"},
    {"an_input_beyond_2147483647_bytes",
     [](const fs::path& root) {
         // 0x80000000 is 2147483648, one byte more than an entry may hold.
         return std::vector<PackageInput>{{"huge", MakeSparse(root, "huge", 0x80000000ULL)}};
     },
     "is 2147483648 bytes; a package entry holds at most 2147483647 bytes"},
    {"a_start_beyond_2147483647",
     [](const fs::path& root) {
         // Each half is 1073741824 bytes and fine by itself. The front takes 8 + 3 * 5 + 3 = 26
         // bytes, so "c" would start at 26 + 2 * 1073741824 = 2147483674.
         const std::string half = MakeSparse(root, "half", 0x40000000ULL);
         return std::vector<PackageInput>{
             {"a", half}, {"b", half}, {"c", MakeInput(root, "c", "1")}};
     },
     "c' would start at byte 2147483674"},
    // Names that no reader will extract are refused with the reason, whatever the input file.
    {"a_drive_in_the_name",
     [](const fs::path& root) {
         return std::vector<PackageInput>{{"a:b.txt", MakeInput(root, "f", "1")}};
     },
     "the name 'a:b.txt' cannot be stored: it leads outside the destination folder: it starts "
     "with a drive"},
    {"a_parent_step_with_a_backslash",
     [](const fs::path& root) {
         return std::vector<PackageInput>{{"..\\x", MakeInput(root, "f", "1")}};
     },
     "the name '..\\x' cannot be stored: it leads outside the destination folder: it holds a "
     "\"..\" step"},
    {"a_leading_backslash",
     [](const fs::path& root) {
         return std::vector<PackageInput>{{"\\x", MakeInput(root, "f", "1")}};
     },
     "the name '\\x' cannot be stored: it leads outside the destination folder: it starts with "
     "a path separator"},
    {"the_parent_folder",
     [](const fs::path& root) {
         return std::vector<PackageInput>{{"..", MakeInput(root, "f", "1")}};
     },
     "the name '..' cannot be stored: it leads outside the destination folder"},
    {"a_NUL_byte",
     [](const fs::path& root) {
         // The explicit length of 8 keeps the NUL and what follows it; the message shows that byte
         // as \x00.
         return std::vector<PackageInput>{{std::string("nul\0.txt", 8), MakeInput(root, "f", "1")}};
     },
     "the name 'nul\\x00.txt' cannot be stored: it holds a NUL byte"},
    {"an_empty_name",
     [](const fs::path& root) {
         return std::vector<PackageInput>{{"", MakeInput(root, "f", "1")}};
     },
     "the name '' cannot be stored: it names a folder, not a file"},
    {"the_current_folder",
     [](const fs::path& root) {
         return std::vector<PackageInput>{{".", MakeInput(root, "f", "1")}};
     },
     "the name '.' cannot be stored: it names a folder, not a file"},
    {"a_refused_name_after_good_ones",
     [](const fs::path& root) {
         // The bad name comes second, so checking only the first entry would miss it.
         return std::vector<PackageInput>{{"good.txt", MakeInput(root, "f", "1")},
                                          {"/abs.txt", MakeInput(root, "g", "2")}};
     },
     "the name '/abs.txt' cannot be stored"},
};

TEST_P(WriterError, IsReportedAndNothingIsWritten) {
    const fs::path out = root_ / "out.pac";
    // An earlier package is put in place first, so a writer that truncated or replaced it before
    // finishing its checks would be noticed.
    WriteFile(out, "earlier package");
    const std::string error = WritePackage(out.string(), GetParam().inputs(root_));
    EXPECT_THAT(error, HasSubstr(GetParam().message));
    EXPECT_EQ(ReadFile(out), "earlier package");
    // The rows all fail before the target is created, so no temporary file may appear at any
    // point.
    for (const std::string& name : FolderListing(root_)) {
        EXPECT_EQ(name.find(".unpack-"), std::string::npos) << "temporary file left: " << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, WriterError, ::testing::ValuesIn(kErrors),
                         unpacker::testing::BehaviourName());

TEST_F(WriterTest, AnUnwritableOutputIsReported) {
    const std::string error =
        WritePackage((root_ / "missing" / "out.pac").string(), {{"a", Input("a", "1")}});
    EXPECT_THAT(error, HasSubstr("cannot write"));
    EXPECT_THAT(error, HasSubstr("No such file or directory"));
}

TEST_F(WriterTest, WarnsAboutNamesThatHideEarlierOnes) {
    // The third entry hides the first despite the different case, and "b" between them plays no
    // part. ElementsAre also requires that this is the only warning. The paths are never opened,
    // so they need not exist.
    EXPECT_THAT(HiddenNameWarnings({{"a.txt", "x/a.txt"}, {"b", "b"}, {"A.TXT", "y/A.TXT"}}),
                ElementsAre(HasSubstr("'A.TXT' of 'y/A.TXT' hides 'x/a.txt'")));
    EXPECT_THAT(HiddenNameWarnings({{"a", "a"}, {"b", "b"}}), ::testing::IsEmpty());
}

TEST(BaseNameTest, KeepsTheLastPathPart) {
    EXPECT_EQ(BaseName("dir/sub/file.txt"), "file.txt");
    EXPECT_EQ(BaseName("file.txt"), "file.txt");
    EXPECT_EQ(BaseName("/abs/file"), "file");
    EXPECT_EQ(BaseName("dir/sub/"), "sub");
}

}  // namespace
}  // namespace mkpackage
