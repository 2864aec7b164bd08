// A bounded read of a whole file: what it hands back, and what it refuses with which words and
// errno, for each kind of entry that may stand at the name.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "base/status.h"
#include "kittest/row_name.h"
#include "kittest/temp_dir.h"
#include "trust/read_file.h"

namespace {

namespace fs = std::filesystem;

void Write(const fs::path& file, const std::string& bytes) {
    // The stream is a temporary, destroyed at the end of the statement, so the bytes are flushed
    // and the file closed before the read under test opens it.
    std::ofstream(file, std::ios::binary) << bytes;
}

// A regular file "f" holding `bytes`.
std::function<std::string(const fs::path&)> FileHolding(const std::string& bytes) {
    // `bytes` is captured by copy: the table's rows pass temporaries, such as the string of 1025
    // bytes, which are gone when the test calls the function.
    return [bytes](const fs::path& dir) {
        Write(dir / "f", bytes);
        return (dir / "f").string();
    };
}

struct BoundedRead {
    const char* name;
    // Makes the entry in the scratch folder and answers the path to read.
    std::function<std::string(const fs::path& dir)> make;
    // The largest size still read, in bytes: with 8 here, 8 bytes are handed back and 9 are
    // refused.
    std::size_t bound;
    // An empty file is a successful read, so its row holds "" and not nullptr.
    const char* bytes;   // what is read, or nullptr when the read is refused
    // Looked for anywhere in the message, so a row can begin at "/f" and leave out the scratch
    // folder, whose path is not known beforehand.
    const char* reason;  // a part of the refusal
    int error;           // errno after a refusal
};

// The refusal gives the size found in bytes but the bound in its largest whole unit: 1 << 20 reads
// as "1 MiB", and one byte more as "1048577 bytes".
const BoundedRead kReads[] = {
    {"a regular file within the bound", FileHolding("[Main]\nPort=888\n"), 64, "[Main]\nPort=888\n",
     nullptr, 0},
    {"an empty file", FileHolding(""), 64, "", nullptr, 0},
    {"a file exactly at the bound", FileHolding("12345678"), 8, "12345678", nullptr, 0},
    {"one byte over a bound in bytes", FileHolding("123456789"), 8, nullptr,
     "/f is 9 bytes, larger than the 8 bytes a test file may hold; move it away", EFBIG},
    {"one byte over a bound in KiB", FileHolding(std::string(1025, 'x')), 1024, nullptr,
     "/f is 1025 bytes, larger than the 1 KiB a test file may hold", EFBIG},
    {"one byte over a bound in MiB", FileHolding(std::string((1 << 20) + 1, 'x')), 1 << 20, nullptr,
     "/f is 1048577 bytes, larger than the 1 MiB a test file may hold", EFBIG},
    {"a link to a regular file",
     [](const fs::path& d) {
         // Six bytes, well within the bound of 64, so only the link can be the cause of the
         // refusal.
         Write(d / "real", "secret");
         fs::create_symlink(d / "real", d / "f");
         return (d / "f").string();
     },
     64, nullptr,
     "/f is a symbolic link, which is not followed, since another user may have placed it; put "
     "the file itself there, or give its real name",
     ELOOP},
    {"a link on the way",
     [](const fs::path& d) {
         // Here the last name is a regular file and the folder above it is the link, so the
         // message must name "/sub".
         fs::create_directory(d / "real");
         Write(d / "real/f", "secret");
         fs::create_directory_symlink(d / "real", d / "sub");
         return (d / "sub/f").string();
     },
     64, nullptr, "/sub is a symbolic link", ELOOP},
    {"a FIFO without a writer",
     [](const fs::path& d) {
         // A plain open for reading would wait here for a writer that never comes, and the test
         // would hang. EXPECT is used because gtest's ASSERT cannot stand in a function that
         // returns a value.
         EXPECT_EQ(::mkfifo((d / "f").c_str(), 0666), 0) << std::strerror(errno);
         return (d / "f").string();
     },
     64, nullptr, "/f is a FIFO, not a test file; remove it or give another file", EINVAL},
    {"a device that never ends", [](const fs::path&) { return std::string("/dev/zero"); }, 64,
     nullptr, "/dev/zero is a device, not a test file", EINVAL},
    {"a folder",
     [](const fs::path& d) {
         fs::create_directory(d / "f");
         return (d / "f").string();
     },
     64, nullptr, "/f is a folder, not a test file", EINVAL},
    {"no file", [](const fs::path& d) { return (d / "f").string(); }, 64, nullptr,
     "/f does not exist", ENOENT},
    {"no folder above the file", [](const fs::path& d) { return (d / "none/f").string(); }, 64,
     nullptr, "none does not exist", ENOENT},
};

class ReadBoundedFile : public ::testing::TestWithParam<BoundedRead> {};

TEST_P(ReadBoundedFile, ReadsOnlyARegularFileWithinTheBound) {
    const BoundedRead& row = GetParam();
    const kittest::TempDir dir("read-file");
    const std::string path = row.make(dir.path());

    // Cleared after the entry is made, so that an errno left over from making it cannot pass for
    // the refusal's.
    errno = 0;
    const base::Result<std::string> read = trust::ReadBoundedFile(path, row.bound, "a test file");
    // Kept at once, since the calls made by the checks below may change errno.
    const int error = errno;

    if (row.bytes != nullptr) {
        ASSERT_TRUE(read.IsOk()) << read.Message();
        EXPECT_EQ(read.Value(), row.bytes);
    } else {
        ASSERT_FALSE(read.IsOk()) << "read " << read.Value().size() << " bytes";
        EXPECT_NE(read.Message().find(row.reason), std::string::npos) << read.Message();
        EXPECT_EQ(error, row.error) << std::strerror(error);
    }
}

INSTANTIATE_TEST_SUITE_P(Entries, ReadBoundedFile, ::testing::ValuesIn(kReads), kittest::RowName());

}  // namespace
