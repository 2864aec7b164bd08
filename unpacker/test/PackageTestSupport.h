// Fixtures for the package reader's tests: package bytes built field by field, a scratch folder
// per test, and a file system that records every read, piece and file operation and can be told
// to fail at a chosen step.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "kittest/temp_dir.h"
#include "unpackage/PackageFileSystem.h"

namespace unpacker::testing {

// Writes the low 32 bits as four little-endian bytes. The cast to unsigned wraps negative input,
// so 3 gives 03 00 00 00 and -1 gives ff ff ff ff.
inline std::string Le32(std::int64_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    // The braces choose the string constructor that takes a list of characters, so zero bytes are
    // kept and the length is always 4.
    return {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff),
            static_cast<char>((v >> 16) & 0xff), static_cast<char>((v >> 24) & 0xff)};
}

struct StoredFile {
    std::string name;
    std::string data;
};

// A well-formed package: header, count, records, names, data.
inline std::string PackageBytes(const std::vector<StoredFile>& files,
                                const std::string& headerTail = std::string(3, '\0')) {
    std::string bytes = "QZFP" + headerTail;
    // The count and each name length take one byte, so callers stay at 255 or below; 256 files
    // would be written as 0.
    bytes += static_cast<char>(files.size());
    for (const StoredFile& f : files) {
        bytes += static_cast<char>(f.name.size());
        bytes += Le32(static_cast<std::int64_t>(f.data.size()));
    }
    // Names and data follow in two separate passes. For a.txt with 3 bytes and bb with none, the
    // names start at 8 + 2 * 5 = 18 and the data at 25.
    for (const StoredFile& f : files) {
        bytes += f.name;
    }
    for (const StoredFile& f : files) {
        bytes += f.data;
    }
    return bytes;
}

// Bytes that show their own position, so a piece taken from the wrong place is noticed.
inline std::string CountingBytes(std::size_t size, unsigned seed = 0) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        // i * 7 alone repeats every 256 bytes, so pieces 2048 bytes apart would look alike; i /
        // 251 breaks the repeat. With seed 0, byte 0 is 0 and byte 2048 is 8.
        bytes[i] = static_cast<char>((i * 7 + seed + i / 251) & 0xff);
    }
    return bytes;
}

// Returns void because ASSERT_TRUE leaves the function it stands in with a plain return.
inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << "cannot write fixture " << path;
}

// A file that cannot be opened reads as an empty string, so a test that must tell missing from
// empty also looks at the folder or the file status.
inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using kittest::FolderListing;

// Names a table row by the behaviour it checks.
struct BehaviourName {
    template <class Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& row) const {
        std::string name = row.param.behaviour;
        for (char& c : name) {
            // Test names may hold only ASCII letters, digits and underscores. Two rows that differ
            // only in other characters would end up with the same name.
            const bool plain =
                (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
            if (!plain) {
                c = '_';
            }
        }
        return name;
    }
};

// A fresh folder below the test's scratch home (or the temp folder), removed afterwards.
class ScratchTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* home = std::getenv("KIT_TEST_HOME");
        const char* tmp = std::getenv("TMPDIR");
        // An empty variable counts as unset, so the choice falls through to the next one.
        std::string base = home != nullptr && *home != '\0' ? home
                           : tmp != nullptr && *tmp != '\0' ? tmp
                                                            : "/tmp";
        std::string pattern = base + "/unpack-test.XXXXXX";
        // mkdtemp replaces the six X characters in place, so it needs the string's own writable
        // buffer, and pattern holds the real path afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code overload does not throw over a file system error, so a failed cleanup
        // does not fail the test.
        std::filesystem::remove_all(root_, ignored);
    }
    std::filesystem::path root_;
};

// Passes every call to the real file system and writes down what happened. The fail* fields
// make one step fail, counted from 0 since the last Clear().
class RecordingFileSystem final : public FileSystem {
public:
    struct Read {
        std::int64_t offset;
        std::size_t size;
        bool operator==(const Read&) const = default;
    };

    std::vector<Read> reads;
    // The ends given to ReadAheadUntil, in order.
    std::vector<std::int64_t> readAheadEnds;
    std::vector<std::size_t> pieces;
    std::vector<std::string> opened;
    std::vector<std::string> created;
    std::vector<std::string> removed;
    // Indexes start at 0, so -1 matches no call and means no failure.
    int failReadAt = -1;
    int failAppendAt = -1;
    bool failCommit = false;
    bool refuseCreate = false;
    bool refuseRemove = false;
    // Runs before each piece is written, while the copy is under way.
    std::function<void()> beforeAppend;

    // Empties the records only; the fail and refuse settings and beforeAppend stay. Since the
    // vector sizes serve as call indexes, this also restarts their counting.
    void Clear() {
        reads.clear();
        readAheadEnds.clear();
        pieces.clear();
        opened.clear();
        created.clear();
        removed.clear();
    }

    bool IsFile(const std::string& path) override { return real_.IsFile(path); }

    // The path is recorded before the attempt, so failed opens are listed too.
    std::unique_ptr<PackageSource> OpenPackage(const std::string& path) override {
        opened.push_back(path);
        auto inner = real_.OpenPackage(path);
        if (!inner) {
            return nullptr;
        }
        return std::make_unique<Source>(*this, std::move(inner));
    }

    std::unique_ptr<ExtractTarget> CreateTarget(const std::string& path) override {
        created.push_back(path);
        // Refuses before the real file system is reached, so nothing is created on disk.
        if (refuseCreate) {
            return nullptr;
        }
        auto inner = real_.CreateTarget(path);
        if (!inner) {
            return nullptr;
        }
        return std::make_unique<Target>(*this, std::move(inner));
    }

    bool RemoveFile(const std::string& path) override {
        removed.push_back(path);
        // With refuseRemove set, the real removal is not called.
        return !refuseRemove && real_.RemoveFile(path);
    }

    std::string LastRefusal() const override { return real_.LastRefusal(); }

private:
    // Wraps an opened package and reports to the owner, which must outlive it because only a
    // reference is held.
    class Source final : public PackageSource {
    public:
        Source(RecordingFileSystem& owner, std::unique_ptr<PackageSource> inner)
            : owner_(owner), inner_(std::move(inner)) {}
        std::int64_t Size() const override { return inner_->Size(); }
        bool ReadAt(std::int64_t offset, std::span<char> out) override {
            // Taken before the record is added, so the first read is 0. The count runs over all
            // sources, not per package.
            const int index = static_cast<int>(owner_.reads.size());
            owner_.reads.push_back({offset, out.size()});
            return index != owner_.failReadAt && inner_->ReadAt(offset, out);
        }
        void ReadAheadUntil(std::int64_t end) override {
            owner_.readAheadEnds.push_back(end);
            inner_->ReadAheadUntil(end);
        }

    private:
        RecordingFileSystem& owner_;
        std::unique_ptr<PackageSource> inner_;
    };

    class Target final : public ExtractTarget {
    public:
        Target(RecordingFileSystem& owner, std::unique_ptr<ExtractTarget> inner)
            : owner_(owner), inner_(std::move(inner)) {}
        bool Append(std::span<const char> bytes) override {
            const int index = static_cast<int>(owner_.pieces.size());
            owner_.pieces.push_back(bytes.size());
            // Runs after the piece is recorded and before it reaches the real target, even for a
            // piece that is about to fail.
            if (owner_.beforeAppend) {
                owner_.beforeAppend();
            }
            return index != owner_.failAppendAt && inner_->Append(bytes);
        }
        // An injected failure skips the real commit, so the inner target is destroyed uncommitted.
        bool Commit() override { return !owner_.failCommit && inner_->Commit(); }

    private:
        RecordingFileSystem& owner_;
        std::unique_ptr<ExtractTarget> inner_;
    };

    FileSystem& real_ = FileSystem::Posix();
};

}  // namespace unpacker::testing
