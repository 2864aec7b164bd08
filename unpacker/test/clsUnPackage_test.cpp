/*
 * Tests the package reader against real files in a scratch folder, with a recording file system
 * between the two that shows which reads, pieces and paths were used and can make steps fail. Most
 * tables pair a row's input with its expected result and feed one parameterised test. The later
 * suites need root: they prepare folders and files for other accounts, run a helper program as one
 * of those accounts, and judge its exit status and what is left on disk. Tests that call Load
 * start with a loaded directory and empty records; the others exercise loading itself or work
 * without a package.
 */
#include "unpackage/clsUnPackage.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "PackageTestSupport.h"
#include "kittest/as_account.h"

namespace unpacker::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// A package and a destination folder in the scratch folder, and a reader on a recording file
// system pointed at both.
class ReaderTest : public ScratchTest {
protected:
    // The base SetUp must run first, because it creates root_, from which both paths are built.
    // The package file itself is not written here, so a test that writes none sees a reader
    // pointed at a missing file.
    void SetUp() override {
        ScratchTest::SetUp();
        package_ = root_ / "package.pac";
        dest_ = root_ / "dest";
        fs::create_directory(dest_);
        reader_.Package(package_.string());
        reader_.Destination(dest_.string());
    }

    // Clears the records after loading, so a test sees only the reads of its own extraction, and a
    // failReadAt of 1 means the second read of that extraction rather than one of the directory
    // reads. The ASSERT leaves only this helper when loading fails; the calling test goes on.
    void Load(const std::string& bytes) {
        WriteFile(package_, bytes);
        ASSERT_TRUE(reader_.Initialise());
        files_.Clear();
    }

    fs::path package_;
    fs::path dest_;
    // Declared before reader_, which keeps a pointer to it: members are built in this order and
    // destroyed in reverse, so the file system outlives the reader.
    RecordingFileSystem files_;
    clsUnPackage reader_{files_};
};

TEST_F(ReaderTest, WorkedExampleHasTheDocumentedBytesAndStarts) {
    const std::string bytes = PackageBytes({{"a.txt", "abc"}, {"bb", ""}});
    // The length has to be given, since a plain literal would end at the first zero byte. The 28
    // bytes are 7 of header, 1 count, 2 records of 5, 7 of names and 3 of data, which puts the
    // data of a.txt at 25.
    const std::string expected("QZFP\0\0\0\x02\x05\x03\0\0\0\x02\0\0\0\0a.txtbbabc", 28);
    ASSERT_EQ(bytes, expected);
    Load(bytes);

    EXPECT_EQ(reader_.NumberOfFiles(), 2);
    EXPECT_EQ(reader_.GetFilename(0), "a.txt");
    EXPECT_EQ(reader_.GetFilename(1), "bb");

    ASSERT_TRUE(reader_.ExtractFile("a.txt"));
    EXPECT_THAT(files_.reads, ElementsAre(RecordingFileSystem::Read{25, 3}));
    EXPECT_EQ(ReadFile(dest_ / "a.txt"), "abc");

    // bb starts at 28, the very end of the package: valid, and nothing to read.
    files_.Clear();
    ASSERT_TRUE(reader_.ExtractFile("bb"));
    // The copy loop does not run for size 0, so no read is recorded, yet the target must still be
    // created and committed to leave an empty file.
    EXPECT_THAT(files_.reads, IsEmpty());
    EXPECT_TRUE(fs::is_regular_file(dest_ / "bb"));
    EXPECT_EQ(fs::file_size(dest_ / "bb"), 0U);
}

// The bytes come from a function, so they are built when the test runs and not while the table is
// set up. The count is what NumberOfFiles reports afterwards, also for a refused package: once the
// count byte has been read it stays, so a later failure still reports it.
struct VerdictCase {
    const char* behaviour;
    std::function<std::string()> bytes;
    bool loads;
    int count;
};

// Makes names f0, f1 and so on with sizes going round 0, 1 and 2, so empty entries are mixed in
// among the others. The count is stored in one byte, so n may be 255 at most.
std::string ManyFiles(int n) {
    std::vector<StoredFile> files;
    files.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        files.push_back(
            {"f" + std::to_string(i), std::string(static_cast<std::size_t>(i % 3), 'x')});
    }
    return PackageBytes(files);
}

// Joins parts without checking them, which lets a row lie about its sizes or stop early;
// PackageBytes can only produce lengths that match the data. A literal part ends at its first zero
// byte, so zeros must come from Le32 or from a string built with a length.
std::string Raw(std::initializer_list<std::string> parts) {
    std::string bytes;
    for (const std::string& p : parts) {
        bytes += p;
    }
    return bytes;
}

// Must stay above the tables. kLaterFailures uses it while being initialised, and objects of one
// source file are initialised in the order in which they are defined.
const std::string kHeader("QZFP\0\0\0", 7);

const VerdictCase kVerdicts[] = {
    {"one file loads",
     [] {
         return PackageBytes({{"one.txt", "1"}});
     },
     true, 1},
    {"255 files load", [] { return ManyFiles(255); }, true, 255},
    {"count 0 is refused", [] { return kHeader + std::string(1, '\0'); }, false, 0},
    {"lowercase magic is refused",
     [] {
         // Replaces only the four magic bytes, so the rest is a valid package and the magic alone
         // can cause the refusal. The count byte is not reached, hence 0.
         return "qzfp" + PackageBytes({{"a", "1"}}).substr(4);
     },
     false, 0},
    {"header bytes 4 to 6 take any value",
     [] {
         // The length 3 keeps the zero byte in the middle. The values differ from the zeros that
         // PackageBytes writes by default, so a check on these three bytes would show up as a
         // refusal.
         return PackageBytes({{"a", "1"}}, std::string("\xff\x00\x7f", 3));
     },
     true, 1},
    {"bytes after the last file are ignored",
     [] {
         return PackageBytes({{"a", "1"}}) + "trailing";
     },
     true, 1},
    {"an empty name loads",
     [] {
         return PackageBytes({{"", "1"}, {"b", ""}});
     },
     true, 2},
    {"equal names load",
     [] {
         // The two names are equal once upper-cased. Loading does not compare names; which entry
         // wins is decided in ExtractFile.
         return PackageBytes({{"x", "1"}, {"X", "2"}});
     },
     true, 2},
    {"an empty file is refused", [] { return std::string(); }, false, 0},
    {"a header without count is refused", [] { return kHeader; }, false, 0},
    {"a negative size is refused",
     [] {
         // Le32(-1) writes four 0xff bytes, which read back as -1. The count byte came earlier, so
         // the refused package still reports 1.
         return Raw({kHeader, "\x01", "\x01", Le32(-1), "a", "zzzz"});
     },
     false, 1},
    {"a size past the end is refused",
     [] {
         // The data starts at 7 + 1 + 5 + 1 = 14 and 9 bytes follow, so the file has 23 bytes,
         // while the entry would end at 24. It is one byte too long, the closest possible miss.
         return Raw({kHeader, "\x01", "\x01", Le32(10), "a", "123456789"});
     },
     false, 1},
    {"the largest size in a small file is refused",
     [] {
         // The end is 14 + 2147483647 = 2147483661, which no longer fits in 32 bits. It has to be
         // summed in 64 bits to come out larger than the file's 15 bytes instead of wrapping to a
         // negative number.
         return Raw({kHeader, "\x01", "\x01", Le32(0x7fffffff), "a", "1"});
     },
     false, 1},
    {"a name past the end is refused",
     [] {
         // The record promises a name of 9 bytes where only 3 are left. The data size is 0, so the
         // name check alone has to refuse it.
         return Raw({kHeader, "\x01", "\x09", Le32(0), "abc"});
     },
     false, 1},
    {"a directory cut short is refused",
     [] {
         // Three records need 15 bytes and only 6 follow the count, so the size of the directory
         // is refused before a record is read.
         return Raw({kHeader, "\x03", "\x01", Le32(1), "\x01"});
     },
     false, 3},
};

class InitialiseVerdict : public ReaderTest, public ::testing::WithParamInterface<VerdictCase> {};

// Both answers are checked, because a refusal may still change the count that callers see.
TEST_P(InitialiseVerdict, MatchesTheFormat) {
    WriteFile(package_, GetParam().bytes());
    EXPECT_EQ(reader_.Initialise(), GetParam().loads);
    EXPECT_EQ(reader_.NumberOfFiles(), GetParam().count);
}

// BehaviourName replaces characters other than letters and digits by underscores, so "count 0 is
// refused" becomes count_0_is_refused. Two rows of a table must still differ after that, since
// test names have to be unique.
INSTANTIATE_TEST_SUITE_P(Packages, InitialiseVerdict, ::testing::ValuesIn(kVerdicts),
                         BehaviourName());

// The full package has 86 bytes: 8 of header and count, 15 of records, 18 of names and 45 of data.
// The longest prefix lacks just the last byte of third.bin, and even then first.txt, whose bytes
// are all present, must not be extracted: one bad entry refuses the whole package.
TEST_F(ReaderTest, EveryPrefixOfAValidPackageIsRefused) {
    const std::string full =
        PackageBytes({{"first.txt", "alpha"}, {"", ""}, {"third.bin", CountingBytes(40)}});
    for (std::size_t length = 0; length < full.size(); ++length) {
        SCOPED_TRACE("prefix of " + std::to_string(length) + " bytes");
        WriteFile(package_, full.substr(0, length));
        // A new reader for each length, so no count or table from an earlier prefix can influence
        // the answers.
        clsUnPackage fresh(files_);
        fresh.Package(package_.string());
        fresh.Destination(dest_.string());
        EXPECT_FALSE(fresh.Initialise());
        // Asks for all 256 possible numbers, because after a failure the count may be larger than
        // the table. The answers are not compared; the calls must merely stay inside the table.
        for (int i = 0; i < 256; ++i) {
            fresh.GetFilename(static_cast<std::uint8_t>(i));
        }
        EXPECT_FALSE(fresh.ExtractFile("first.txt"));
        EXPECT_FALSE(fresh.ExtractFile("third.bin"));
        EXPECT_THAT(FolderListing(dest_), IsEmpty());
    }
    WriteFile(package_, full);
    EXPECT_TRUE(reader_.Initialise());
}

// Sparse files make packages beyond 2 GiB cheap, so the 32-bit limit of the starts is checked
// on its own rather than hidden behind the length check.
TEST_F(ReaderTest, AStartBeyondThe32BitRangeIsRefusedEvenInALongEnoughFile) {
    WriteFile(package_, Raw({kHeader, "\x02", "\x01", Le32(0x7fffffff), "\x01", Le32(0), "ab"}));
    // The data begins at 8 + 10 + 2 = 20, so the second entry would start at 20 + 2147483647 =
    // 2147483667, above the 32-bit maximum of 2147483647. The file is stretched to exactly that
    // length, so the end of the first entry is valid and only the check on the start can refuse.
    fs::resize_file(package_, 20 + 0x7fffffffULL);
    EXPECT_FALSE(reader_.Initialise());
}

// The counterpart of the test above: the start, 14, fits in 32 bits, and the end, 2147483661, is
// only compared with the file's length and never stored. A limit placed on the end would wrongly
// refuse this package.
TEST_F(ReaderTest, TheLastEntryMayEndBeyondThe32BitRange) {
    WriteFile(package_, Raw({kHeader, "\x01", "\x01", Le32(0x7fffffff), "a"}));
    fs::resize_file(package_, 14 + 0x7fffffffULL);
    EXPECT_TRUE(reader_.Initialise());
    EXPECT_EQ(reader_.GetFilename(0), "a");
}

// The pieces are the expected sizes of the writes in order, and the test expects one read of the
// same size for each of them.
struct ChunkCase {
    const char* behaviour;
    const char* buffer;
    std::size_t size;
    std::vector<std::size_t> pieces;
};

// The sizes sit at the edges of the copy loop: exactly one chunk, a remainder after one or two
// chunks, less than a chunk, and nothing. With 5000 bytes and a chunk of 2048, two full pieces
// leave 5000 - 4096 = 904.
const ChunkCase kChunks[] = {
    {"2048_bytes_go_in_one_piece", "2048", 2048, {2048}},
    {"3000_bytes_go_in_2048_and_952", "2048", 3000, {2048, 952}},
    {"5000_bytes_go_in_2048_2048_and_904", "2048", 5000, {2048, 2048, 904}},
    {"Buffer_0_means_2048", "0", 5000, {2048, 2048, 904}},
    {"an_entry_below_the_chunk_is_one_piece", "2048", 100, {100}},
    {"a_chunk_of_one_byte", "1", 3, {1, 1, 1}},
    {"the_largest_chunk", "32767", 40000, {32767, 7233}},
    {"a_0_byte_entry_has_no_piece", "2048", 0, {}},
};

class Chunking : public ReaderTest, public ::testing::WithParamInterface<ChunkCase> {};

// Puts another entry in front, so the entry under test starts after other data. Its contents
// depend on the position, so a piece that is taken twice, left out or swapped changes the
// extracted file as well as the list of reads.
TEST_P(Chunking, CopiesInPiecesOfTheChunkSizeInOrder) {
    const std::string data = CountingBytes(GetParam().size, 3);
    const std::string before = "in front";
    Load(PackageBytes({{"before.bin", before}, {"entry.bin", data}}));
    reader_.Buffer(GetParam().buffer);

    ASSERT_TRUE(reader_.ExtractFile("entry.bin"));

    EXPECT_EQ(files_.pieces, GetParam().pieces);
    std::vector<RecordingFileSystem::Read> expectedReads;
    // Header, count, two records, 19 bytes of names (10 for before.bin and 9 for entry.bin) and
    // the 8 bytes in front give a first read at 45.
    std::int64_t offset = 7 + 1 + 2 * 5 + 19 + static_cast<std::int64_t>(before.size());
    for (const std::size_t piece : GetParam().pieces) {
        expectedReads.push_back({offset, piece});
        offset += static_cast<std::int64_t>(piece);
    }
    EXPECT_EQ(files_.reads, expectedReads);
    EXPECT_EQ(ReadFile(dest_ / "entry.bin"), data);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Chunking, ::testing::ValuesIn(kChunks), BehaviourName());

// FirstPiece and ExtractionFails both mean that Buffer takes the text. They differ only in the
// extraction afterwards, since a negative number is stored and refused later. The other two are
// errors thrown by Buffer itself.
enum class BufferOutcome { FirstPiece, ExtractionFails, NotANumber, OutOfRange };

struct BufferCase {
    const char* behaviour;
    const char* text;
    BufferOutcome outcome;
    std::size_t firstPiece;
};

// Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4, while 6.5001 is past the half and
// gives 7. 32767.5 is a tie as well and rounds to 32768, which is out of range although the number
// as written is below 32768.
const BufferCase kBufferTexts[] = {
    {"plain_number", "1000", BufferOutcome::FirstPiece, 1000},
    {"blanks_around", "  1000 ", BufferOutcome::FirstPiece, 1000},
    {"plus_sign", "+7", BufferOutcome::FirstPiece, 7},
    {"zero_means_2048", "0", BufferOutcome::FirstPiece, 2048},
    {"largest", "32767", BufferOutcome::FirstPiece, 32767},
    {"half_rounds_down_to_even", "2.5", BufferOutcome::FirstPiece, 2},
    {"half_rounds_up_to_even", "3.5", BufferOutcome::FirstPiece, 4},
    {"below_half_rounds_down", "7.49", BufferOutcome::FirstPiece, 7},
    {"just_above_half_rounds_up", "6.5001", BufferOutcome::FirstPiece, 7},
    {"minus_one_fails_every_extraction", "-1", BufferOutcome::ExtractionFails, 0},
    {"smallest_fails_every_extraction", "-32768", BufferOutcome::ExtractionFails, 0},
    {"empty_text_is_no_number", "", BufferOutcome::NotANumber, 0},
    {"blanks_are_no_number", "   ", BufferOutcome::NotANumber, 0},
    {"letters_are_no_number", "abc", BufferOutcome::NotANumber, 0},
    {"trailing_letters_are_no_number", "12abc", BufferOutcome::NotANumber, 0},
    {"two_numbers_are_no_number", "1 2", BufferOutcome::NotANumber, 0},
    {"a_lone_point_is_no_number", ".", BufferOutcome::NotANumber, 0},
    {"a_lone_sign_is_no_number", "-", BufferOutcome::NotANumber, 0},
    {"one_above_the_range", "32768", BufferOutcome::OutOfRange, 0},
    {"one_below_the_range", "-32769", BufferOutcome::OutOfRange, 0},
    {"far_above_the_range", "99999999999999999999", BufferOutcome::OutOfRange, 0},
    {"rounding_leaves_the_range", "32767.5", BufferOutcome::OutOfRange, 0},
};

class BufferText : public ReaderTest, public ::testing::WithParamInterface<BufferCase> {};

// The chunk size shows as the first piece of a 40,000-byte entry, which is larger than any chunk.
TEST_P(BufferText, SetsTheChunkSizeOrReportsAnError) {
    const std::string data = CountingBytes(40000);
    Load(PackageBytes({{"big.bin", data}}));
    // Sets a known chunk size before the text under test. Where Buffer throws, a first piece of
    // 1000 then proves that the failed call changed nothing.
    reader_.Buffer("1000");

    const BufferCase& c = GetParam();
    switch (c.outcome) {
        case BufferOutcome::NotANumber:
            EXPECT_THROW(reader_.Buffer(c.text), std::invalid_argument);
            break;
        case BufferOutcome::OutOfRange:
            EXPECT_THROW(reader_.Buffer(c.text), std::out_of_range);
            break;
        // Covers both outcomes in which the text is accepted; whether the extraction then works is
        // decided below.
        default:
            reader_.Buffer(c.text);
    }
    const bool extracted = reader_.ExtractFile("big.bin");
    if (c.outcome == BufferOutcome::ExtractionFails) {
        EXPECT_FALSE(extracted);
        return;
    }
    ASSERT_TRUE(extracted);
    ASSERT_FALSE(files_.pieces.empty());
    // After an error the chunk size keeps its earlier value.
    const std::size_t expected = c.outcome == BufferOutcome::FirstPiece ? c.firstPiece : 1000;
    EXPECT_EQ(files_.pieces.front(), expected);
    EXPECT_EQ(ReadFile(dest_ / "big.bin"), data);
}

INSTANTIATE_TEST_SUITE_P(Texts, BufferText, ::testing::ValuesIn(kBufferTexts), BehaviourName());

// ExtractFile has to give up before it asks for a target. The old data.bin would show a target
// that replaced it, and fresh.bin would show up in the listing if an empty file had been made.
TEST_F(ReaderTest, ANegativeChunkSizeLeavesNoFileAndKeepsAnEarlierOne) {
    Load(PackageBytes({{"data.bin", "new bytes"}, {"fresh.bin", "x"}}));
    WriteFile(dest_ / "data.bin", "old");
    reader_.Buffer("-5");

    EXPECT_FALSE(reader_.ExtractFile("data.bin"));
    EXPECT_FALSE(reader_.ExtractFile("fresh.bin"));

    EXPECT_EQ(ReadFile(dest_ / "data.bin"), "old");
    EXPECT_THAT(FolderListing(dest_), ElementsAre("data.bin"));
}

// The listing shows readme.txt, the spelling of the call, and not the README.TXT of the package.
// The two misses, one letter short and one too long, show that whole names are compared and not
// beginnings.
TEST_F(ReaderTest, LookupIgnoresLetterCaseAndTheOutputTakesTheCallersCase) {
    Load(PackageBytes({{"README.TXT", "read me"}}));

    ASSERT_TRUE(reader_.ExtractFile("readme.txt"));
    EXPECT_THAT(FolderListing(dest_), ElementsAre("readme.txt"));
    EXPECT_EQ(ReadFile(dest_ / "readme.txt"), "read me");

    EXPECT_FALSE(reader_.ExtractFile("readme.tx"));
    EXPECT_FALSE(reader_.ExtractFile("readme.txt2"));
}

// The spelling asked for matches neither stored name exactly, so an exact match cannot decide the
// choice. An unrelated entry stands between the two, so they need not be neighbours.
TEST_F(ReaderTest, TheLastOfEqualNamesIsExtracted) {
    Load(PackageBytes({{"same.txt", "first"}, {"other", "o"}, {"SAME.txt", "second"}}));
    ASSERT_TRUE(reader_.ExtractFile("Same.Txt"));
    EXPECT_EQ(ReadFile(dest_ / "Same.Txt"), "second");
}

// The text "1" is the answer for a number outside the directory, first on a reader that has loaded
// nothing and then at 2, just past the last valid index of two entries. Callers cannot tell it
// from an entry that is really named 1, so they have to go by NumberOfFiles.
TEST_F(ReaderTest, GetFilenameAnswersOneOutsideTheDirectory) {
    EXPECT_EQ(reader_.GetFilename(0), "1");
    EXPECT_EQ(reader_.NumberOfFiles(), 0);

    Load(PackageBytes({{"a", "1"}, {"b", "2"}}));
    EXPECT_EQ(reader_.GetFilename(0), "a");
    EXPECT_EQ(reader_.GetFilename(1), "b");
    EXPECT_EQ(reader_.GetFilename(2), "1");
    EXPECT_EQ(reader_.GetFilename(255), "1");
}

// The name exists in the directory, so the refusal is not a failed lookup. The empty list of
// created paths shows that it comes before a target is asked for; the output path would otherwise
// be the destination folder itself.
TEST_F(ReaderTest, AnEmptyNameIsFoundOnlyByAnEmptyNameAndNamesNoFile) {
    Load(PackageBytes({{"", "hidden"}, {"b", "2"}}));
    EXPECT_EQ(reader_.GetFilename(0), "");
    EXPECT_FALSE(reader_.ExtractFile(""));
    EXPECT_THAT(files_.created, IsEmpty());
    EXPECT_THAT(FolderListing(dest_), IsEmpty());
}

// An absent destination means that Destination is not called at all, which differs from calling it
// with empty text: the first gives x.dat in the current folder, the second /x.dat in the root.
struct DestinationCase {
    const char* behaviour;
    std::optional<std::string> destination;
    std::string path;
};

// Only trailing spaces are cut, and the cut comes before the separator is added. "out  " therefore
// gives out/x.dat, while a tab stays part of the folder's name.
const DestinationCase kDestinations[] = {
    {"no_destination_means_the_current_folder", std::nullopt, "x.dat"},
    {"a_separator_is_appended", "out", "out/x.dat"},
    {"a_trailing_separator_is_kept", "out/", "out/x.dat"},
    {"trailing_spaces_are_removed", "out  ", "out/x.dat"},
    {"spaces_inside_stay", "my out", "my out/x.dat"},
    {"only_spaces_are_removed_not_tabs", "out\t", "out\t/x.dat"},
    {"an_empty_text_becomes_the_root", "", "/x.dat"},
    {"blanks_alone_become_the_root", "   ", "/x.dat"},
};

class DestinationRule : public ScratchTest,
                        public ::testing::WithParamInterface<DestinationCase> {};

// The file system refuses to create or delete anything, so only the paths are looked at.
TEST_P(DestinationRule, BuildsTheOutputPath) {
    WriteFile(root_ / "p.pac", PackageBytes({{"x.dat", "1"}}));
    RecordingFileSystem files;
    // The recorder notes a path before it refuses, so the paths can be compared while nothing
    // reaches the disk. Without the refusal the last two rows would try to write and delete in the
    // root folder.
    files.refuseCreate = true;
    files.refuseRemove = true;
    clsUnPackage reader(files);
    reader.Package((root_ / "p.pac").string());
    if (GetParam().destination) {
        reader.Destination(*GetParam().destination);
    }
    // The reader has loaded nothing yet, so this call reads the directory first; Remove then
    // builds its path from the destination alone.
    EXPECT_FALSE(reader.ExtractFile("x.dat"));
    EXPECT_FALSE(reader.Remove("x.dat"));
    EXPECT_THAT(files.created, ElementsAre(GetParam().path));
    EXPECT_THAT(files.removed, ElementsAre(GetParam().path));
}

INSTANTIATE_TEST_SUITE_P(Texts, DestinationRule, ::testing::ValuesIn(kDestinations),
                         BehaviourName());

// The current folder is process-wide; it is put back before the test ends.
TEST_F(ReaderTest, WithoutADestinationTheCurrentFolderIsUsed) {
    WriteFile(package_, PackageBytes({{"x.dat", "here"}}));
    const fs::path previous = fs::current_path();
    fs::current_path(dest_);
    clsUnPackage reader;
    reader.Package(package_.string());
    // The results are kept in variables and checked only once the folder has been put back. An
    // ASSERT that failed here would leave the test early, and later tests would run in a folder
    // that is about to be deleted.
    const bool extracted = reader.ExtractFile("x.dat");
    const std::string content = ReadFile(dest_ / "x.dat");
    const bool removed = reader.Remove("x.dat");
    fs::current_path(previous);

    EXPECT_TRUE(extracted);
    EXPECT_EQ(content, "here");
    EXPECT_TRUE(removed);
    EXPECT_THAT(FolderListing(dest_), IsEmpty());
}

TEST_F(ReaderTest, RemoveDeletesOneExtractedFileOnly) {
    Load(PackageBytes({{"a.txt", "a"}}));
    EXPECT_FALSE(reader_.Remove("a.txt")) << "never extracted";

    ASSERT_TRUE(reader_.ExtractFile("a.txt"));
    EXPECT_TRUE(reader_.Remove("a.txt"));
    EXPECT_FALSE(fs::exists(dest_ / "a.txt"));
    EXPECT_FALSE(reader_.Remove("a.txt")) << "already deleted";
}

// With two files that both patterns would match, one expansion would shorten the listing. The last
// part creates a file whose name really is *.txt, and only that one may go.
TEST_F(ReaderTest, RemoveTakesWildcardsLiterally) {
    WriteFile(dest_ / "a.txt", "a");
    WriteFile(dest_ / "b.txt", "b");
    EXPECT_FALSE(reader_.Remove("*.txt"));
    EXPECT_FALSE(reader_.Remove("?.txt"));
    EXPECT_THAT(FolderListing(dest_), ElementsAre("a.txt", "b.txt"));

    WriteFile(dest_ / "*.txt", "star");
    EXPECT_TRUE(reader_.Remove("*.txt"));
    EXPECT_THAT(FolderListing(dest_), ElementsAre("a.txt", "b.txt"));
}

TEST_F(ReaderTest, RemoveRefusesAFolderAndDeletesALinkNotItsTarget) {
    fs::create_directory(dest_ / "sub");
    EXPECT_FALSE(reader_.Remove("sub"));
    EXPECT_TRUE(fs::is_directory(dest_ / "sub"));

    WriteFile(root_ / "target.txt", "keep");
    fs::create_symlink(root_ / "target.txt", dest_ / "link.txt");
    EXPECT_TRUE(reader_.Remove("link.txt"));
    // symlink_status looks at the link itself. A plain exists follows links and would call a link
    // with a missing target absent even if it were still there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dest_ / "link.txt")));
    EXPECT_EQ(ReadFile(root_ / "target.txt"), "keep");

    // Deleting a link must not depend on its target, so this one points at nothing.
    fs::create_symlink(root_ / "nowhere", dest_ / "dangling");
    EXPECT_TRUE(reader_.Remove("dangling"));
}

struct RefusedName {
    const char* behaviour;
    std::string name;
    const char* reason;  // a part of LastError's sentence
};

constexpr const char* kOutside = "the name leads outside the destination folder";

// Slashes and backslashes are both tried as separators, at the start, in the middle and at the
// end. The last row needs its length, 8, to keep the zero byte, and it expects the message to show
// that byte as a backslash and a zero.
const RefusedName kRefusedNames[] = {
    {"a_leading_slash", "/abs.txt", kOutside},
    {"a_leading_backslash", "\\abs.txt", kOutside},
    {"an_upper_case_drive", "C:drive.txt", kOutside},
    {"a_lower_case_drive_with_backslash", "c:\\drive.txt", kOutside},
    {"a_parent_step_at_the_start", "../up.txt", kOutside},
    {"a_parent_step_with_backslash", "..\\up.txt", kOutside},
    {"a_parent_step_between_slashes", "a/../../up.txt", kOutside},
    {"a_parent_step_between_backslashes", "a\\..\\..\\up.txt", kOutside},
    {"the_parent_folder_itself", "..", kOutside},
    {"a_parent_step_at_the_end", "a/..", kOutside},
    {"a_NUL_byte", std::string("nul\0.txt", 8), "\"nul\\0.txt\": the name holds a NUL byte"},
};

class NameRefusal : public ReaderTest, public ::testing::WithParamInterface<RefusedName> {};

// The package holds an entry of exactly the refused name, so the refusal is not a failed lookup.
TEST_P(NameRefusal, ExtractAndRemoveTouchNothing) {
    // Load has already read the directory and cleared the records, so the empty list of opened
    // paths means that the name was refused before the package was opened again. Remove never
    // looks into the package, so it needs the same check of its own.
    const std::string name = GetParam().name;
    Load(PackageBytes({{name, "escaped"}}));
    ASSERT_EQ(reader_.GetFilename(0), name);

    EXPECT_FALSE(reader_.ExtractFile(name));
    EXPECT_THAT(reader_.LastError(), HasSubstr(GetParam().reason));
    EXPECT_THAT(reader_.LastError(), StartsWith("Cannot extract \""));
    EXPECT_FALSE(reader_.Remove(name));
    EXPECT_THAT(reader_.LastError(), HasSubstr(GetParam().reason));
    EXPECT_THAT(reader_.LastError(), StartsWith("Cannot remove \""));
    EXPECT_THAT(files_.opened, IsEmpty());
    EXPECT_THAT(files_.created, IsEmpty());
    EXPECT_THAT(files_.removed, IsEmpty());
    // Lists the parent folder as well, since that is where a name with one step up would have put
    // its file.
    EXPECT_THAT(FolderListing(root_), ElementsAre("dest", "package.pac"));
    EXPECT_THAT(FolderListing(dest_), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Names, NameRefusal, ::testing::ValuesIn(kRefusedNames), BehaviourName());

struct AcceptedName {
    const char* behaviour;
    std::string name;
};

// Names that look like the refused ones but stay inside: two dots that are not a whole step, a
// backslash that does not lead, and a colon that is not in second place. They keep the name check
// from growing too strict.
const AcceptedName kAcceptedNames[] = {
    {"dots_before_a_name", "..hidden"},    {"dots_inside_a_name", "a..b"},
    {"a_hidden_file", ".profile"},         {"a_backslash_inside_a_name", "a\\b"},
    {"a_colon_later_in_the_name", "ab:c"}, {"an_existing_subfolder", "sub/in.txt"},
};

class NameAcceptance : public ReaderTest, public ::testing::WithParamInterface<AcceptedName> {};

TEST_P(NameAcceptance, ExtractsInsideTheDestination) {
    // Made for every row, though only sub/in.txt uses it. The folder has to exist beforehand for
    // that row.
    fs::create_directory(dest_ / "sub");
    const std::string name = GetParam().name;
    Load(PackageBytes({{name, "inside"}}));
    ASSERT_TRUE(reader_.ExtractFile(name));
    EXPECT_EQ(ReadFile(dest_ / name), "inside");
    EXPECT_TRUE(reader_.Remove(name));
}

INSTANTIATE_TEST_SUITE_P(Names, NameAcceptance, ::testing::ValuesIn(kAcceptedNames),
                         BehaviourName());

// Following the first link would overwrite victim.txt, and following the second would create
// missing.txt. Both must stay as they were, while the names in the destination become plain files
// with the package's bytes.
TEST_F(ReaderTest, ALinkAtTheOutputNameIsReplacedNotFollowed) {
    Load(PackageBytes({{"out.txt", "from package"}, {"dangling.txt", "too"}}));
    WriteFile(root_ / "victim.txt", "precious");
    fs::create_symlink(root_ / "victim.txt", dest_ / "out.txt");
    fs::create_symlink(root_ / "missing.txt", dest_ / "dangling.txt");

    ASSERT_TRUE(reader_.ExtractFile("out.txt"));
    ASSERT_TRUE(reader_.ExtractFile("dangling.txt"));

    EXPECT_EQ(ReadFile(root_ / "victim.txt"), "precious");
    EXPECT_FALSE(fs::exists(root_ / "missing.txt"));
    EXPECT_FALSE(fs::is_symlink(dest_ / "out.txt"));
    EXPECT_EQ(ReadFile(dest_ / "out.txt"), "from package");
    EXPECT_EQ(ReadFile(dest_ / "dangling.txt"), "too");
}

// The old content is longer than the new one, so a copy written over it without cutting it off
// would leave a tail that shows in the comparison.
TEST_F(ReaderTest, AnExtractionReplacesAnEarlierFile) {
    Load(PackageBytes({{"data.bin", "new"}}));
    WriteFile(dest_ / "data.bin", "older and longer");
    ASSERT_TRUE(reader_.ExtractFile("data.bin"));
    EXPECT_EQ(ReadFile(dest_ / "data.bin"), "new");
    EXPECT_THAT(FolderListing(dest_), ElementsAre("data.bin"));
}

// The function receives all that a row may need to disturb: the recorder, the package file, the
// scratch folder and the reader. It runs after the directory is loaded and before the extraction.
struct FaultCase {
    const char* behaviour;
    std::function<void(RecordingFileSystem&, const fs::path& package, const fs::path& root,
                       clsUnPackage&)>
        inject;
};

const FaultCase kFaults[] = {
    {"a_read_fails_midway", [](RecordingFileSystem& f, const fs::path&, const fs::path&,
                               clsUnPackage&) { f.failReadAt = 1; }},
    {"a_write_fails_midway", [](RecordingFileSystem& f, const fs::path&, const fs::path&,
                                clsUnPackage&) { f.failAppendAt = 1; }},
    {"the_final_rename_fails", [](RecordingFileSystem& f, const fs::path&, const fs::path&,
                                  clsUnPackage&) { f.failCommit = true; }},
    {"the_package_shrank_since_it_was_read",
     [](RecordingFileSystem&, const fs::path& package, const fs::path&, clsUnPackage&) {
         // The directory in memory still says 5000 bytes from offset 21, but the file has shrunk
         // from 5021 to 5020 bytes. Only 4999 are left after the start, so the check against the
         // present length has to refuse.
         fs::resize_file(package, fs::file_size(package) - 1);
     }},
    {"the_package_vanished", [](RecordingFileSystem&, const fs::path& package, const fs::path&,
                                clsUnPackage&) { fs::remove(package); }},
    {"the_destination_folder_is_missing",
     [](RecordingFileSystem&, const fs::path&, const fs::path& root, clsUnPackage& reader) {
         reader.Destination((root / "missing").string());
     }},
};

class ExtractionFault : public ReaderTest, public ::testing::WithParamInterface<FaultCase> {};

// The first two faults strike at index 1, when one piece has already been handled, so a copy made
// straight into data.bin would have damaged it by then. The listing must show data.bin alone,
// which also rules out a temporary file left behind.
TEST_P(ExtractionFault, LeavesNoFileAndKeepsTheEarlierOne) {
    Load(PackageBytes({{"data.bin", CountingBytes(5000)}}));
    WriteFile(dest_ / "data.bin", "old");
    GetParam().inject(files_, package_, root_, reader_);

    EXPECT_FALSE(reader_.ExtractFile("data.bin"));

    EXPECT_EQ(ReadFile(dest_ / "data.bin"), "old");
    EXPECT_THAT(FolderListing(dest_), ElementsAre("data.bin"));
}

INSTANTIATE_TEST_SUITE_P(Faults, ExtractionFault, ::testing::ValuesIn(kFaults), BehaviourName());

// ExtractFile is called with no Initialise before it. The count of 2 afterwards shows that the
// directory it read is kept for later calls.
TEST_F(ReaderTest, ExtractFileReadsThePackageFirstOnANewObject) {
    WriteFile(package_, PackageBytes({{"a.txt", "auto"}, {"b", ""}}));
    ASSERT_TRUE(reader_.ExtractFile("A.TXT"));
    EXPECT_EQ(reader_.NumberOfFiles(), 2);
    EXPECT_EQ(ReadFile(dest_ / "A.TXT"), "auto");
}

TEST_F(ReaderTest, ExtractFileWithoutAPackageFails) {
    EXPECT_FALSE(reader_.ExtractFile("a.txt"));
    EXPECT_EQ(reader_.NumberOfFiles(), 0);
    EXPECT_THAT(files_.created, IsEmpty());
}

TEST_F(ReaderTest, AMissingPackageLeavesALoadedObjectLoaded) {
    Load(PackageBytes({{"a.txt", "abc"}, {"b.txt", "de"}}));
    // One path does not exist and the other is a folder. Initialise asks IsFile before it resets
    // anything, so both fail with the old count and names intact, and extraction works again once
    // the path is put back.
    for (const fs::path& notAPackage : {root_ / "missing.pac", dest_}) {
        reader_.Package(notAPackage.string());
        EXPECT_FALSE(reader_.Initialise());
        EXPECT_EQ(reader_.NumberOfFiles(), 2);
        EXPECT_EQ(reader_.GetFilename(1), "b.txt");
    }
    reader_.Package(package_.string());
    ASSERT_TRUE(reader_.ExtractFile("b.txt"));
    EXPECT_EQ(ReadFile(dest_ / "b.txt"), "de");
}

// The two names are the answers after the failed load, not the contents of the package. "1" stands
// for a number outside the count or the table, and empty text for an entry whose name was not
// read.
struct LaterFailure {
    const char* behaviour;
    std::string bytes;
    int count;
    std::vector<std::string> names;  // GetFilename(0), GetFilename(1)
};

// With wrong magic the count stays 2 from the first load, while the table is already down to one
// blank entry, so number 0 gives empty text and number 1 gives "1". In the last row the data
// starts at 20 and the first entry would end at 1020 in a file of 22 bytes; both names have been
// stored by then.
const LaterFailure kLaterFailures[] = {
    {"wrong_magic_keeps_the_old_count_and_a_blank_table",
     "qzfp" + PackageBytes({{"n", "1"}}).substr(4),
     2,
     {"", "1"}},
    {"count_0_reports_0", kHeader + std::string(1, '\0'), 0, {"1", "1"}},
    {"a_cut_directory_reports_the_new_count",
     Raw({kHeader, "\x03", "\x01", Le32(1)}),
     3,
     {"", "1"}},
    {"cut_names_keep_the_records_read",
     Raw({kHeader, "\x02", "\x01", Le32(0), "\x05", Le32(0), "ab"}),
     2,
     {"", ""}},
    // "b" has a name and a size but no start: copying it would copy the package's first bytes.
    {"an_entry_past_the_end_leaves_later_ones_without_a_start",
     Raw({kHeader, "\x02", "\x01", Le32(1000), "\x01", Le32(2), "ab", "xy"}),
     2,
     {"a", "b"}},
};

class FailedInitialise : public ReaderTest, public ::testing::WithParamInterface<LaterFailure> {};

// Whatever remains after such a failure, no extraction may use a half-read directory.
TEST_P(FailedInitialise, LeavesTheStateAsFarAsItWasReadAndExtractsNothing) {
    // A good package is loaded first, so state left over from it can show up after the failure.
    Load(PackageBytes({{"a.txt", "abc"}, {"b.txt", "de"}}));
    WriteFile(package_, GetParam().bytes);

    EXPECT_FALSE(reader_.Initialise());
    EXPECT_EQ(reader_.NumberOfFiles(), GetParam().count);
    EXPECT_EQ(reader_.GetFilename(0), GetParam().names[0]);
    EXPECT_EQ(reader_.GetFilename(1), GetParam().names[1]);
    // Tries the old names, the blank name and the new ones, because any of them might still match
    // an entry in a table that was only partly filled.
    for (const char* name : {"a.txt", "", "a", "b"}) {
        EXPECT_FALSE(reader_.ExtractFile(name)) << name;
    }
    EXPECT_THAT(files_.created, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(States, FailedInitialise, ::testing::ValuesIn(kLaterFailures),
                         BehaviourName());

// Package alone does not unload: the loaded directory is used against the newly named file,
// checked against that file's length.
TEST_F(ReaderTest, PackageAloneKeepsTheLoadedDirectory) {
    Load(PackageBytes({{"a.txt", "AAAA"}}));
    const std::string other = PackageBytes({{"zz.txt", "0123456789"}});
    WriteFile(root_ / "other.pac", other);
    reader_.Package((root_ / "other.pac").string());

    EXPECT_EQ(reader_.NumberOfFiles(), 1);
    EXPECT_EQ(reader_.GetFilename(0), "a.txt");
    ASSERT_TRUE(reader_.ExtractFile("a.txt"));
    // The directory of the first package puts a.txt at 18. In the other file the data starts at
    // 19, because its name is one letter longer, so the extraction yields "t012": the last letter
    // of zz.txt and three bytes of data.
    const std::size_t offsetOfA = 7 + 1 + 5 + 5;
    EXPECT_EQ(ReadFile(dest_ / "a.txt"), other.substr(offsetOfA, 4));

    // With only 4 bytes in the file the start at 18 lies beyond its end, so the stale entry is
    // refused.
    WriteFile(root_ / "short.pac", "QZFP");
    reader_.Package((root_ / "short.pac").string());
    EXPECT_FALSE(reader_.ExtractFile("a.txt"));
}

// Bytes this process has taken from files so far, as the kernel counts them. The reader's own
// reads are all that happen between two looks, apart from the look itself, which is measured.
class BytesRead {
public:
    // Two looks in a row differ by the bytes that the first one read, because a look's own bytes
    // are counted only after its text has been made. That difference is the cost which Since()
    // takes off.
    BytesRead() : fd_(::open("/proc/self/io", O_RDONLY | O_CLOEXEC)) {
        const std::int64_t first = Now();
        overhead_ = Now() - first;
    }
    ~BytesRead() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // The destructor closes the descriptor, so a copy would lead to closing the same number twice.
    BytesRead(const BytesRead&) = delete;
    BytesRead& operator=(const BytesRead&) = delete;

    // Starts a count; Since() then gives the bytes read after it.
    void Start() { start_ = Now(); }
    std::int64_t Since() { return Now() - start_ - overhead_; }
    bool Available() const { return fd_ >= 0; }

private:
    // Reads from offset 0 each time, so one descriptor serves for all looks. At most 511 bytes are
    // taken into a zeroed array of 512, which leaves a final zero for strstr to stop at. Without
    // an rchar entry the result is -1.
    std::int64_t Now() {
        std::array<char, 512> text{};
        const ssize_t got = ::pread(fd_, text.data(), text.size() - 1, 0);
        const char* rchar = got > 0 ? std::strstr(text.data(), "rchar: ") : nullptr;
        return rchar == nullptr ? -1 : std::strtoll(rchar + 7, nullptr, 10);
    }

    int fd_;
    std::int64_t overhead_ = 0;
    std::int64_t start_ = 0;
};

// The reader never fetches more of the package than the part it is working on: the directory
// for Initialise, the one entry for ExtractFile. A big entry after the front makes any
// read-ahead into the data plain to see.
TEST_F(ReaderTest, InitialiseReadsOnlyTheFrontAndExtractFileOnlyItsEntry) {
    BytesRead counter;
    ASSERT_TRUE(counter.Available()) << "this kernel keeps no I/O counts in /proc/self/io";
    const std::vector<StoredFile> stored = {
        {"small.txt", "tiny"}, {"big.bin", CountingBytes(512 * 1024)}, {"tail.txt", "end"}};
    WriteFile(package_, PackageBytes(stored));
    // Header, count, three records of 5 and names of 9, 7 and 8 bytes make 47, the offset at which
    // the data of small.txt begins.
    const std::int64_t front = 7 + 1 + 3 * 5 + 9 + 7 + 8;
    // Some slack for the count's own text growing by a digit between looks.
    const std::int64_t slack = 8;

    counter.Start();
    ASSERT_TRUE(reader_.Initialise());
    EXPECT_LE(counter.Since(), front + slack);
    // The recorder sees only what the reader asks for and the kernel's count sees what was really
    // fetched, so both are checked: buffering below the reader would raise the second and not the
    // first.
    for (const RecordingFileSystem::Read& read : files_.reads) {
        EXPECT_LE(read.offset + static_cast<std::int64_t>(read.size), front);
    }
    EXPECT_THAT(files_.readAheadEnds, IsEmpty());

    counter.Start();
    ASSERT_TRUE(reader_.ExtractFile("small.txt"));
    EXPECT_LE(counter.Since(), 4 + slack);
    // The entry is 4 bytes long from 47, so the permitted read-ahead has to end at 51, right where
    // big.bin begins.
    EXPECT_THAT(files_.readAheadEnds, ElementsAre(front + 4));
    EXPECT_EQ(ReadFile(dest_ / "small.txt"), "tiny");

    // Copying 524288 bytes in pieces of 2048 takes 256 rounds. The limit stays the size of the
    // entry, so fetching part of tail.txt or reading bytes twice would exceed it.
    reader_.Buffer("2048");
    counter.Start();
    ASSERT_TRUE(reader_.ExtractFile("big.bin"));
    EXPECT_LE(counter.Since(), 512 * 1024 + slack);
    EXPECT_EQ(ReadFile(dest_ / "big.bin"), stored[1].data);
}

// A killed extraction leaves its temporary file behind. The next one into the folder removes
// such leftovers, and nothing else.
TEST_F(ReaderTest, StaleTemporaryFilesOfAnEarlierExtractionAreRemoved) {
    enum class Kind { File, Folder, LinkToAFile };
    struct Planted {
        // The behaviour text is shown when a row fails; all rows share one folder and one
        // extraction, so there is no test name for each.
        const char* behaviour;
        std::string name;
        Kind kind;
        int ageSeconds;
        bool survives;
    };
    // The names that should go have eight lower-case letters or digits between the fixed parts.
    // The rows that stay differ in one respect each: age, kind of entry, letter case, length,
    // ending or leading dot, apart from the ordinary file at the end. The ages place the limit
    // only somewhere between 10 and 120 seconds.
    const Planted planted[] = {
        {"an old leftover is removed", ".unpack-k1lled00.part", Kind::File, 120, false},
        {"a leftover of exactly the naming is removed", ".unpack-zzzz9999.part", Kind::File, 3600,
         false},
        {"a young one may belong to a running extraction", ".unpack-running0.part", Kind::File, 10,
         true},
        {"a link is left alone and not followed", ".unpack-linkname.part", Kind::LinkToAFile, 120,
         true},
        {"a folder is left alone", ".unpack-folder00.part", Kind::Folder, 120, true},
        {"upper case is not our naming", ".unpack-ABCDEFGH.part", Kind::File, 120, true},
        {"a shorter random part is not our naming", ".unpack-abc.part", Kind::File, 120, true},
        {"another ending is not our naming", ".unpack-abcd1234.part2", Kind::File, 120, true},
        {"without the dot it is not our naming", "unpack-abcd1234.part", Kind::File, 120, true},
        {"an ordinary old file stays", "notes.txt", Kind::File, 120, true},
    };
    Load(PackageBytes({{"a.txt", "fresh"}}));
    WriteFile(root_ / "victim.txt", "keep me");
    const auto now = fs::file_time_type::clock::now();
    for (const Planted& p : planted) {
        const fs::path path = dest_ / p.name;
        switch (p.kind) {
            case Kind::File:
                WriteFile(path, "left over");
                break;
            case Kind::Folder:
                fs::create_directory(path);
                break;
            case Kind::LinkToAFile:
                fs::create_symlink(root_ / "victim.txt", path);
                break;
        }
        const timespec age{time(nullptr) - p.ageSeconds, 0};
        const timespec times[2] = {age, age};
        // AT_SYMLINK_NOFOLLOW sets the age of the link itself. Otherwise the link would stay young
        // and could survive for that reason alone.
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p.name;
    }
    // Makes the link's target old too, so it cannot be spared merely for being recent if the
    // cleaning followed the link.
    fs::last_write_time(root_ / "victim.txt", now - std::chrono::hours(1));

    ASSERT_TRUE(reader_.ExtractFile("a.txt"));

    // Looks at the entries themselves without following links, so the planted link counts as
    // present only if it is still there.
    for (const Planted& p : planted) {
        EXPECT_EQ(fs::exists(fs::symlink_status(dest_ / p.name)), p.survives) << p.behaviour;
    }
    EXPECT_EQ(ReadFile(root_ / "victim.txt"), "keep me");
    EXPECT_EQ(ReadFile(dest_ / "a.txt"), "fresh");
}

// As root, replacing a user's file keeps it the user's, with its permission bits, and a file
// without write permission bits is still root's to replace.
TEST_F(ReaderTest, AReplacedFileKeepsItsOwnerAndPermissionBits) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give the fixture to another user";
    }
    Load(PackageBytes({{"shared.txt", "new"}, {"locked.txt", "new too"}}));
    WriteFile(dest_ / "shared.txt", "old");
    ASSERT_EQ(::chown((dest_ / "shared.txt").c_str(), 65534, 65534), 0);
    // 0604 is an unusual choice on purpose of the comparison: a newly created file would hardly
    // get it by default, so finding it afterwards means that the bits were carried over.
    ASSERT_EQ(::chmod((dest_ / "shared.txt").c_str(), 0604), 0);
    WriteFile(dest_ / "locked.txt", "old");
    ASSERT_EQ(::chmod((dest_ / "locked.txt").c_str(), 0444), 0);

    ASSERT_TRUE(reader_.ExtractFile("shared.txt"));
    ASSERT_TRUE(reader_.ExtractFile("locked.txt"));

    struct stat st {};
    ASSERT_EQ(::stat((dest_ / "shared.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534U);
    EXPECT_EQ(st.st_gid, 65534U);
    // The mask takes in the set-id and sticky bits as well as the nine ordinary ones, so a bit
    // added by the replacement would also show.
    EXPECT_EQ(st.st_mode & 07777, 0604U);
    EXPECT_EQ(ReadFile(dest_ / "shared.txt"), "new");
    ASSERT_EQ(::stat((dest_ / "locked.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444U);
    EXPECT_EQ(ReadFile(dest_ / "locked.txt"), "new too");
}

// The copy under way must not show the new bytes to anyone the replaced file kept out.
TEST_F(ReaderTest, TheFileUnderWayIsNoMoreOpenThanTheFileItReplaces) {
    Load(PackageBytes({{"private.txt", "secret"}}));
    WriteFile(dest_ / "private.txt", "old");
    fs::permissions(dest_ / "private.txt", fs::perms::owner_read | fs::perms::owner_write);
    std::vector<std::string> seen;
    // The file under way has a temporary name, or, where the kernel offers files without a name,
    // none yet: then it is a file of no link open in this process.
    files_.beforeAppend = [&] {
        for (const auto& entry : fs::directory_iterator(dest_)) {
            if (entry.path().filename().string().starts_with(".unpack-")) {
                const fs::perms others = fs::perms::group_all | fs::perms::others_all;
                seen.push_back(entry.path().filename().string());
                EXPECT_EQ(entry.status().permissions() & others, fs::perms::none);
            }
        }
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            struct stat st {};
            // A link count of 0 marks a file without a name, which separates the target from the
            // open package. Descriptors that are not regular files, such as the one of this folder
            // listing, are passed over.
            if (::fstat(std::stoi(entry.path().filename().string()), &st) == 0 &&
                S_ISREG(st.st_mode) && st.st_nlink == 0) {
                seen.emplace_back("a file without a name");
                EXPECT_EQ(st.st_mode & 077, 0U);
            }
        }
    };
    ASSERT_TRUE(reader_.ExtractFile("private.txt"));
    // Exactly one sighting is expected: the few bytes go in one piece, and the temporary file is
    // found in one of the two ways. None would mean that the permission checks above never ran.
    EXPECT_EQ(seen.size(), 1U) << "the copy went through no temporary file";
    EXPECT_EQ(fs::status(dest_ / "private.txt").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
}

// What an ordinary account can replace, tried as that account would: the extraction runs in a
// process of uid and gid 65534 with no other groups, on fixtures root prepared for it.
enum class Owner { User, Root };
// What stands at the output name before the extraction. The hard link adds a second name,
// twin.txt, for the same file, and the symbolic link points to a file outside the destination.
enum class Existing { Nothing, File, HardLinkedFile, LinkToAUsersFile };

// Owner and mode describe the file behind the name, which is the link's target in the last kind,
// and are not used when nothing exists there.
struct RightsCase {
    const char* behaviour;
    Owner folder;
    Existing existing;
    Owner fileOwner;
    mode_t fileMode;
    bool extracts;
    // Whether the file at the name is the same file afterwards (written in place).
    bool inPlace;
};

// In the user's own folder a file is replaced by a new one, but a read-only file or one of another
// user is refused even though the folder's rights would allow the exchange. In root's folder only
// an existing, writable file with a single name can be filled in place. Refused rows have inPlace
// true where a file existed, since it must be the same file afterwards.
const RightsCase kRights[] = {
    {"a_new_file_in_the_users_folder", Owner::User, Existing::Nothing, Owner::User, 0, true, false},
    {"a_read_only_file_of_the_user_is_refused_and_kept", Owner::User, Existing::File, Owner::User,
     0444, false, true},
    {"another_users_file_is_refused_and_kept", Owner::User, Existing::File, Owner::Root, 0644,
     false, true},
    {"a_replaced_file_keeps_its_permission_bits", Owner::User, Existing::File, Owner::User, 0620,
     true, false},
    {"a_hard_link_is_replaced_and_the_other_name_keeps_the_old_bytes", Owner::User,
     Existing::HardLinkedFile, Owner::User, 0640, true, false},
    {"a_writable_file_in_a_locked_folder_is_written_in_place", Owner::Root, Existing::File,
     Owner::User, 0640, true, true},
    {"a_hard_link_in_a_locked_folder_is_not_written_in_place", Owner::Root,
     Existing::HardLinkedFile, Owner::User, 0600, false, true},
    {"a_read_only_file_in_a_locked_folder_is_refused", Owner::Root, Existing::File, Owner::User,
     0444, false, true},
    {"a_new_file_in_a_locked_folder_is_refused", Owner::Root, Existing::Nothing, Owner::User, 0,
     false, false},
    {"a_link_in_a_locked_folder_is_not_followed", Owner::Root, Existing::LinkToAUsersFile,
     Owner::User, 0644, false, true},
};

class AsAnotherUser : public ::testing::TestWithParam<RightsCase> {
protected:
    static constexpr uid_t kUser = kittest::kOtherAccount;

    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "only root can prepare fixtures for and run as another account";
        }
        // The account must reach the fixtures, so they go below a folder every user may pass.
        ASSERT_NO_THROW(root_ = kittest::MakePassableScratchFolder("unpack-rights"));
        // Copied into the scratch folder because the other account may be unable to reach the
        // folder the helper was built in. The mode is set explicitly so that any account can run
        // it.
        helper_ = root_ / "extract_as_user";
        fs::copy_file(EXTRACT_AS_USER, helper_);
        ASSERT_EQ(::chmod(helper_.c_str(), 0755), 0);
        package_ = root_ / "package.pac";
        WriteFile(package_, PackageBytes({{"out.txt", "new"}}));
        ASSERT_EQ(::chmod(package_.c_str(), 0644), 0);
        dest_ = root_ / "dest";
        fs::create_directory(dest_);
    }

    void TearDown() override {
        std::error_code ignored;
        // The framework calls TearDown even when SetUp has skipped the test, and the path is still
        // empty then.
        if (!root_.empty()) {
            fs::remove_all(root_, ignored);
        }
    }

    // lchown would change a link itself while chmod follows it, so this is handed only plain files
    // and folders. The group gets the same number as the user, so the account owns both.
    static void Give(const fs::path& path, Owner owner, mode_t mode) {
        const uid_t id = owner == Owner::User ? kUser : 0;
        ASSERT_EQ(::lchown(path.c_str(), id, id), 0) << path;
        ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
    }

    // One extraction run as the account: its exit status and what it wrote to stderr.
    kittest::Outcome ExtractAsUser(const std::string& name) const {
        // Leaves out the action, and the helper then extracts; the tests in the shared folder pass
        // it as a further argument.
        return kittest::RunAs(kUser, {helper_.string(), package_.string(), dest_.string(), name});
    }

    fs::path root_;
    fs::path helper_;
    fs::path package_;
    fs::path dest_;
};

TEST_P(AsAnotherUser, ExtractionRespectsTheRightsOfTheTarget) {
    const RightsCase& c = GetParam();
    const fs::path target = dest_ / "out.txt";
    const fs::path twin = dest_ / "twin.txt";
    const fs::path victim = root_ / "victim.txt";
    switch (c.existing) {
        case Existing::Nothing:
            break;
        case Existing::File:
        case Existing::HardLinkedFile:
            WriteFile(target, "old");
            Give(target, c.fileOwner, c.fileMode);
            if (c.existing == Existing::HardLinkedFile) {
                // Made after Give, which is enough for both names: owner and mode belong to the
                // file and not to a name.
                fs::create_hard_link(target, twin);
            }
            break;
        case Existing::LinkToAUsersFile:
            WriteFile(victim, "old");
            Give(victim, c.fileOwner, c.fileMode);
            fs::create_symlink(victim, target);
            break;
    }
    Give(dest_, c.folder, 0755);
    struct stat before {};
    // lstat describes the link and not its target, so the comparison afterwards shows whether the
    // link itself was replaced.
    const bool existed = ::lstat(target.c_str(), &before) == 0;

    const auto [status, errors] = ExtractAsUser("out.txt");
    // The helper must end with exactly 1 on a refusal. Accepting any other failure would let a
    // helper that never started pass for a refused extraction.
    ASSERT_EQ(status, c.extracts ? 0 : 1)
        << "127 means setpriv (util-linux) could not start the helper\n"
        << errors;

    struct stat after {};
    const bool exists = ::lstat(target.c_str(), &after) == 0;
    EXPECT_EQ(exists, existed || c.extracts);
    if (exists) {
        // Follows the link in the last row and so reads the victim's file there, which must still
        // be old.
        EXPECT_EQ(ReadFile(target), c.extracts ? "new" : "old");
    }
    if (existed) {
        // The inode number stays the same when a file is written in place or left alone, and
        // changes when another file takes over the name.
        EXPECT_EQ(after.st_ino == before.st_ino, c.inPlace);
        EXPECT_EQ(after.st_uid, before.st_uid) << "the owner changed";
        EXPECT_EQ(after.st_gid, before.st_gid) << "the group changed";
        EXPECT_EQ(after.st_mode, before.st_mode) << "the type or permission bits changed";
    }
    if (c.existing == Existing::HardLinkedFile) {
        // The second name would show the new bytes only if the shared file had been written in
        // place. No row expects that, so the twin keeps the old bytes throughout.
        EXPECT_EQ(ReadFile(twin), c.extracts && c.inPlace ? "new" : "old");
    }
    if (c.existing == Existing::LinkToAUsersFile) {
        EXPECT_EQ(ReadFile(victim), "old");
    }
    // Holds for refused runs too: a failed attempt must clean up after itself.
    for (const std::string& name : FolderListing(dest_)) {
        EXPECT_EQ(name.find(".unpack-"), std::string::npos) << "temporary file left: " << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, AsAnotherUser, ::testing::ValuesIn(kRights), BehaviourName());

// Extraction and removal in a shared sticky folder where another account (uid 65534) planted
// links and files first. The victim is root, or a plain account (uid 65533); its own folder
// "vault" holds "registry". Whatever the attacker planted and whatever the victim owns must come
// through untouched, and the reader must say why it refused.
struct Victim {
    const char* name;
    uid_t uid;
};

// Both accounts are needed because root passes permission checks that stop a plain user, so for
// root the refusal has to come from the reader's own rules. The second uid differs from the
// account that plants the entries.
const Victim kVictims[] = {{"root", 0}, {"plain_user", 65533}};

struct Attack {
    const char* behaviour;
    const char* folder;   // the destination below the base folder: "shared" or "open"
    const char* plant;    // shell commands of the attacker's, in that folder
    const char* action;   // "extract" or "remove"
    const char* name;     // the entry the victim extracts or removes
    const char* reason;   // a part of the refusal
    const char* planted;  // the attacker's entry, which must stay as it was
};

// Several rows open the planted file to all with mode 666, so its permission bits would allow the
// write and only ownership can be the reason to refuse. The last row uses a folder without the
// sticky bit, where the expected reason is the rule against writing another user's file in place.
const Attack kAttacks[] = {
    {"an_entry_through_a_planted_folder_link_makes_no_file_in_the_victims_folder", "shared",
     "ln -s ../vault sub", "extract", "sub/evil.txt", "shared/sub is a symbolic link", "sub"},
    {"an_entry_through_a_planted_folder_link_does_not_replace_the_victims_file", "shared",
     "ln -s ../vault sub", "extract", "sub/registry", "shared/sub is a symbolic link", "sub"},
    {"a_removal_through_a_planted_folder_link_deletes_nothing", "shared", "ln -s ../vault sub",
     "remove", "sub/registry", "shared/sub is a symbolic link", "sub"},
    {"another_users_file_is_not_replaced_with_the_victims_bytes", "shared",
     "printf theirs > out.txt && chmod 666 out.txt", "extract", "out.txt",
     "belongs to uid 65534 in the sticky folder", "out.txt"},
    {"another_users_file_is_not_removed", "shared", "printf theirs > out.txt && chmod 666 out.txt",
     "remove", "out.txt", "belongs to uid 65534 in the sticky folder", "out.txt"},
    {"another_users_link_at_the_name_is_not_replaced", "shared", "ln -s ../vault/registry out.txt",
     "extract", "out.txt", "belongs to uid 65534 in the sticky folder", "out.txt"},
    {"a_read_only_folder_of_the_attacker_takes_no_file", "shared", "mkdir sub && chmod 555 sub",
     "extract", "sub/evil.txt", "belongs to uid 65534, who may rename", "sub"},
    {"a_sticky_folder_of_the_attacker_takes_no_file", "shared", "mkdir sub && chmod 1777 sub",
     "extract", "sub/evil.txt", "belongs to uid 65534, who may rename", "sub"},
    {"the_attackers_file_in_an_open_folder_is_not_written_in_place", "open",
     "printf theirs > out.txt && chmod 666 out.txt", "extract", "out.txt",
     "another user's file is never written in place", "out.txt"},
};

// base/ (root's, 0755, every account may pass) holds the helper, the package, "shared" (root's,
// sticky, writable by all) and the victim's "vault".
class SharedFolder : public ::testing::Test {
protected:
    static constexpr uid_t kAttacker = kittest::kOtherAccount;

    // Takes the uid as an argument, because the two derived suites have parameters of different
    // types and each picks its account out of them.
    void Prepare(uid_t victim) {
        victim_ = victim;
        ASSERT_NO_THROW(root_ = kittest::MakePassableScratchFolder("unpack-attack"));
        helper_ = root_ / "extract_as_user";
        fs::copy_file(EXTRACT_AS_USER, helper_);
        ASSERT_EQ(::chmod(helper_.c_str(), 0755), 0);
        package_ = root_ / "package.pac";
        // Contains the names that the rows ask for. sub/registry matches the file in the vault, so
        // going through a planted link would hit an existing file, while sub/evil.txt would create
        // a new one there.
        WriteFile(package_, PackageBytes({{"sub/evil.txt", "planted by the package"},
                                          {"sub/registry", "the package's registry"},
                                          {"out.txt", "the victim's bytes"}}));
        ASSERT_EQ(::chmod(package_.c_str(), 0644), 0);
        shared_ = root_ / "shared";
        ASSERT_NO_THROW(kittest::MakeStickySharedFolder(shared_));
        // Root's, writable by all, without the sticky bit.
        fs::create_directory(root_ / "open");
        // Set separately, since the process's umask takes bits away from the mode of a newly
        // created folder.
        ASSERT_EQ(::chmod((root_ / "open").c_str(), 0777), 0);
        // Placed beside the shared folder, so that ../vault in the planting commands leads here.
        vault_ = root_ / "vault";
        fs::create_directory(vault_);
        WriteFile(vault_ / "registry", "precious");
        ASSERT_EQ(::chown(vault_.c_str(), victim_, victim_), 0);
        ASSERT_EQ(::chown((vault_ / "registry").c_str(), victim_, victim_), 0);
    }

    void TearDown() override {
        std::error_code ignored;
        if (!root_.empty()) {
            fs::remove_all(root_, ignored);
        }
    }

    uid_t victim_ = 0;
    fs::path root_;
    fs::path helper_;
    fs::path package_;
    fs::path shared_;
    fs::path vault_;
};

class AttackedExtraction : public SharedFolder,
                           public ::testing::WithParamInterface<std::tuple<Victim, Attack>> {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            // Skips before Prepare, so root_ stays empty and TearDown has nothing to delete.
            GTEST_SKIP() << "only root can prepare fixtures for and run as other accounts";
        }
        Prepare(std::get<0>(GetParam()).uid);
    }
};

TEST_P(AttackedExtraction, IsRefusedAndTouchesNothing) {
    const Attack& attack = std::get<1>(GetParam());
    const fs::path dest = root_ / attack.folder;
    // The commands run as the other account inside the destination, so the planted entry really
    // belongs to it and does not have to be given away by root afterwards.
    const auto [planted, plantErrors] = kittest::RunShellAs(kAttacker, dest, attack.plant);
    ASSERT_EQ(planted, 0) << plantErrors;
    struct stat before {};
    ASSERT_EQ(::lstat((dest / attack.planted).c_str(), &before), 0);
    // Taken after the planting, so the comparison at the end shows only what the helper added or
    // removed.
    const auto sharedBefore = FolderListing(dest);

    const auto [status, errors] = kittest::RunAs(
        victim_, {helper_.string(), package_.string(), dest.string(), attack.name, attack.action});

    EXPECT_EQ(status, 1) << "127 means setpriv could not start the helper\n" << errors;
    // The reason must match as well as the exit status. A refusal for another cause, such as a
    // missing folder, would also end with 1 and prove nothing about the rule in the row.
    EXPECT_NE(errors.find(attack.reason), std::string::npos) << errors;
    EXPECT_NE(errors.find((dest / attack.name).string()), std::string::npos)
        << "the message does not name the file: " << errors;
    // A file extracted through the planted folder link would appear here as evil.txt.
    EXPECT_THAT(FolderListing(vault_), ElementsAre("registry"));
    EXPECT_EQ(ReadFile(vault_ / "registry"), "precious");
    struct stat registry {};
    ASSERT_EQ(::stat((vault_ / "registry").c_str(), &registry), 0);
    EXPECT_EQ(registry.st_uid, victim_);
    struct stat after {};
    ASSERT_EQ(::lstat((dest / attack.planted).c_str(), &after), 0) << "the planted entry went";
    // Number, owner and mode together show that the entry is the same one and was neither replaced
    // nor taken over. For a planted link this is the whole check; files and folders also have
    // their contents looked at below.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, kAttacker) << "the attacker's entry changed hands";
    EXPECT_EQ(after.st_mode, before.st_mode);
    if (S_ISREG(after.st_mode)) {
        EXPECT_EQ(ReadFile(dest / attack.planted), "theirs");
    }
    if (S_ISDIR(after.st_mode)) {
        EXPECT_THAT(FolderListing(dest / attack.planted), IsEmpty());
    }
    EXPECT_EQ(FolderListing(dest), sharedBefore) << "a file was left in the shared folder";
}

// BehaviourName reads a behaviour field, which a pair does not have, so the name is put together
// here. Two accounts and nine rows give 18 tests, such as root_another_users_file_is_not_removed.
std::string AttackName(const ::testing::TestParamInfo<std::tuple<Victim, Attack>>& info) {
    return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).behaviour;
}

INSTANTIATE_TEST_SUITE_P(Shared, AttackedExtraction,
                         ::testing::Combine(::testing::ValuesIn(kVictims),
                                            ::testing::ValuesIn(kAttacks)),
                         AttackName);

// The same shared folder still takes the victim's own extraction, its replacement and removal,
// or refusing everything would pass the table above.
class OwnExtraction : public SharedFolder, public ::testing::WithParamInterface<Victim> {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "only root can prepare fixtures for and run as other accounts";
        }
        Prepare(GetParam().uid);
    }
};

TEST_P(OwnExtraction, WorksInTheSharedFolder) {
    // The first round creates the file in the empty folder and the second replaces it, which are
    // different cases in a sticky folder: the second has to accept the account's own file.
    for (int round = 0; round < 2; ++round) {
        const auto [status, errors] = kittest::RunAs(
            victim_, {helper_.string(), package_.string(), shared_.string(), "out.txt"});
        ASSERT_EQ(status, 0) << errors;
        EXPECT_EQ(ReadFile(shared_ / "out.txt"), "the victim's bytes");
    }
    const auto [status, errors] = kittest::RunAs(
        victim_, {helper_.string(), package_.string(), shared_.string(), "out.txt", "remove"});
    EXPECT_EQ(status, 0) << errors;
    // An empty listing covers both the removed file and any temporary file left from the two
    // extractions.
    EXPECT_THAT(FolderListing(shared_), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Shared, OwnExtraction, ::testing::ValuesIn(kVictims),
                         [](const ::testing::TestParamInfo<Victim>& row) {
                             // The row has a name field and no behaviour, and both names are
                             // already valid in a test name.
                             return std::string(row.param.name);
                         });

TEST_F(ReaderTest, NothingStaysOpenBetweenCalls) {
    Load(PackageBytes({{"a.txt", "abc"}}));
    const auto openFiles = [] {
        // The listing holds a descriptor of its own while it counts, but it does so in both
        // counts, so the difference is not affected.
        return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
    };
    const auto before = openFiles();
    ASSERT_TRUE(reader_.Initialise());
    ASSERT_TRUE(reader_.ExtractFile("a.txt"));
    // A name that is not in the package leaves ExtractFile early, so this also covers a path that
    // ends without a copy.
    EXPECT_FALSE(reader_.ExtractFile("missing"));
    ASSERT_TRUE(reader_.Remove("a.txt"));
    EXPECT_EQ(openFiles(), before);
}

}  // namespace
}  // namespace unpacker::testing
