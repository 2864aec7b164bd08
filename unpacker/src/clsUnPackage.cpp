/*
 * Reads the directory of a package file and copies single entries out of it into a destination
 * folder. Initialise checks and stores the count, names, sizes and computed starts; ExtractFile
 * calls it when no count is known yet, then finds the entry by name and copies it in pieces
 * through the FileSystem given at construction. bFileCount, aFiles and bDirectoryComplete carry
 * the directory between calls, and Package changes the path without resetting them. Remove needs
 * only the destination and the name. ExtractFile and Remove clear sLastError first; refused names
 * and refused file operations fill it.
 */
#include "unpackage/clsUnPackage.h"

#include "base/bytes.h"
#include "base/decimal.h"
#include "base/text.h"
#include "unpackage/PackageName.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace unpacker {
namespace {

constexpr std::array<char, 4> kMagic = {'Q', 'Z', 'F', 'P'};
// Four magic bytes and three more that are read but not compared; the one-byte count follows at
// offset 7.
constexpr std::int64_t kHeaderSize = 7;
// One byte of name length, then the data size as four little-endian bytes.
constexpr std::int64_t kRecordSize = 5;
constexpr int kDefaultChunk = 2048;

bool IsBlank(char32_t c) {
    return c == U' ' || c == U'\t';
}

// Decimal whole number with optional blanks around it, an optional sign and an optional
// fraction, rounded half to even like the kit's other number conversions.
std::int16_t ParseChunkSize(const std::string& text) {
    base::Decimal d;
    if (!base::ParseDecimal(std::string_view(text), base::DecimalSyntax{false, IsBlank}, &d)) {
        throw std::invalid_argument("the chunk size \"" + text + "\" is not a number");
    }
    std::int64_t value = 0;
    // The range is tested on the rounded value, so "32767.5" becomes 32768 and is refused, while
    // "2.5" gives 2. Buffer assigns only when this returns, so a throw leaves the earlier chunk
    // size in place.
    if (!base::DecimalToInteger(d, &value) || value < std::numeric_limits<std::int16_t>::min() ||
        value > std::numeric_limits<std::int16_t>::max()) {
        throw std::out_of_range("the chunk size \"" + text +
                                "\" is outside the range -32768 to 32767");
    }
    return static_cast<std::int16_t>(value);
}

}  // namespace

clsUnPackage::clsUnPackage() : clsUnPackage(FileSystem::Posix()) {}

clsUnPackage::clsUnPackage(FileSystem& fileSystem) : fileSystem_(&fileSystem) {}

bool clsUnPackage::Initialise() {
    if (!fileSystem_->IsFile(sPackage)) {
        return false;
    }
    aFiles.assign(1, FileEntry{});
    // Lowered before the first read and raised only at the very end, so a failure in between
    // leaves ExtractFile refusing. bFileCount is not reset here: it keeps its old value until the
    // new count byte has been read.
    bDirectoryComplete = false;

    const auto source = fileSystem_->OpenPackage(sPackage);
    if (!source) {
        return false;
    }
    const std::int64_t length = source->Size();

    std::array<char, kHeaderSize> header{};
    if (length < kHeaderSize || !source->ReadAt(0, header) ||
        !std::equal(kMagic.begin(), kMagic.end(), header.begin())) {
        return false;
    }
    char count = 0;
    if (length < kHeaderSize + 1 || !source->ReadAt(kHeaderSize, std::span(&count, 1))) {
        return false;
    }
    // Going through an unsigned byte keeps counts above 127 positive where char is signed: 0xff
    // means 255 files.
    bFileCount = static_cast<std::uint8_t>(count);
    if (bFileCount == 0) {
        return false;
    }

    const std::int64_t directoryStart = kHeaderSize + 1;
    const std::int64_t directorySize = kRecordSize * bFileCount;
    if (length - directoryStart < directorySize) {
        return false;
    }
    std::vector<char> records(static_cast<std::size_t>(directorySize));
    if (!source->ReadAt(directoryStart, records)) {
        return false;
    }
    std::vector<std::uint8_t> nameLengths(bFileCount);
    std::int64_t namesSize = 0;
    for (std::size_t i = 0; i < bFileCount; ++i) {
        const char* record = records.data() + i * kRecordSize;
        if (i >= aFiles.size()) {
            aFiles.emplace_back();
        }
        nameLengths[i] = static_cast<std::uint8_t>(record[0]);
        aFiles[i].lSize = static_cast<std::int32_t>(base::LoadLe32(record + 1));
        namesSize += nameLengths[i];
        // A size with its top bit set arrives here as a negative number and would move the starts
        // of later entries backwards.
        if (aFiles[i].lSize < 0) {
            return false;
        }
    }

    const std::int64_t namesStart = directoryStart + directorySize;
    if (length - namesStart < namesSize) {
        return false;
    }
    std::vector<char> names(static_cast<std::size_t>(namesSize));
    if (!source->ReadAt(namesStart, names)) {
        return false;
    }
    std::size_t at = 0;
    for (std::size_t i = 0; i < bFileCount; ++i) {
        aFiles[i].sName.assign(names.data() + at, nameLengths[i]);
        at += nameLengths[i];
    }

    // Starts are kept in 32 bits, so a start beyond that range makes the package unreadable; the
    // entry's end must also lie inside the file, or an extraction would read past it.
    std::int64_t start = namesStart + namesSize;
    for (std::size_t i = 0; i < bFileCount; ++i) {
        if (start > std::numeric_limits<std::int32_t>::max()) {
            return false;
        }
        // The package stores no starts; they follow from the sizes in directory order. With data
        // beginning at 25 and sizes 3 and 0, the entries start at 25 and 28.
        aFiles[i].lOffset = static_cast<std::int32_t>(start);
        start += aFiles[i].lSize;
        if (start > length) {
            return false;
        }
    }
    bDirectoryComplete = true;
    return true;
}

bool clsUnPackage::ExtractFile(const std::string& sFilename) {
    sLastError.clear();
    if (bFileCount == 0) {
        Initialise();
    }
    if (bFileCount == 0 || !bDirectoryComplete) {
        return false;
    }
    if (const std::string problem = EntryNameProblem(sFilename); !problem.empty()) {
        NoteRefusedName("extract", sFilename, problem);
        return false;
    }
    const std::string wanted = base::UpperAscii(sFilename);
    const FileEntry* entry = nullptr;
    // The loop runs on after a match, so the last of several equal names wins. Upper-casing serves
    // the comparison only; the output path keeps the caller's spelling.
    for (std::size_t i = 0; i < bFileCount && i < aFiles.size(); ++i) {
        if (base::UpperAscii(aFiles[i].sName) == wanted) {
            entry = &aFiles[i];
        }
    }
    if (entry == nullptr) {
        return false;
    }
    const std::string output = sDestination + sFilename;
    const int chunk = iBuffer == 0 ? kDefaultChunk : iBuffer;
    // Buffer accepts negative numbers, so they are turned away here, before a target is created.
    if (chunk < 0) {
        return false;
    }

    const auto source = fileSystem_->OpenPackage(sPackage);
    if (!source) {
        return false;
    }
    // The package may have changed, or Package may name another file, since the directory was
    // read: check the entry against the file as it is now.
    const std::int64_t offset = entry->lOffset;
    const std::int64_t size = entry->lSize;
    if (offset < 0 || size < 0 || offset > source->Size() || size > source->Size() - offset) {
        return false;
    }
    const auto target = fileSystem_->CreateTarget(output);
    if (!target) {
        NoteRefusal("extract", output);
        return false;
    }
    // The entry is read in order to its end and nothing beyond it.
    source->ReadAheadUntil(offset + size);

    // An entry of 0 bytes gets an empty buffer and no loop round, but its target is still created
    // and committed.
    std::vector<char> buffer(static_cast<std::size_t>(std::min<std::int64_t>(chunk, size)));
    std::int64_t copied = 0;
    while (copied < size) {
        const auto piece = std::span(buffer).first(
            static_cast<std::size_t>(std::min<std::int64_t>(chunk, size - copied)));
        if (!source->ReadAt(offset + copied, piece) || !target->Append(piece)) {
            return false;
        }
        copied += static_cast<std::int64_t>(piece.size());
    }
    if (!target->Commit()) {
        NoteRefusal("extract", output);
        return false;
    }
    return true;
}

void clsUnPackage::Package(const std::string& sPassPackage) {
    sPackage = sPassPackage;
}

void clsUnPackage::Destination(const std::string& sPassDestination) {
    std::string destination = sPassDestination;
    while (!destination.empty() && destination.back() == ' ') {
        destination.pop_back();
    }
    // Empty text, or spaces alone, ends as "/", the root folder, while "out  " becomes "out/".
    if (destination.empty() || destination.back() != '/') {
        destination += '/';
    }
    sDestination = std::move(destination);
}

void clsUnPackage::Buffer(const std::string& iPassBuffer) {
    iBuffer = ParseChunkSize(iPassBuffer);
}

bool clsUnPackage::Remove(const std::string& sFilename) {
    sLastError.clear();
    if (const std::string problem = EntryNameProblem(sFilename); !problem.empty()) {
        NoteRefusedName("remove", sFilename, problem);
        return false;
    }
    if (!fileSystem_->RemoveFile(sDestination + sFilename)) {
        NoteRefusal("remove", sDestination + sFilename);
        return false;
    }
    return true;
}

std::string clsUnPackage::LastError() const {
    return sLastError;
}

void clsUnPackage::NoteRefusal(const char* action, const std::string& path) {
    const std::string why = fileSystem_->LastRefusal();
    // Without a reason from the file system the message stays empty, so a false result can come
    // with no text.
    sLastError = why.empty() ? std::string()
                             : "Cannot " + std::string(action) + " " + path + ": " + why + ".";
}

void clsUnPackage::NoteRefusedName(const char* action, const std::string& name,
                                   const std::string& problem) {
    std::string shown;
    for (const char c : name) {
        // A NUL byte is spelled as a backslash and a zero, or code that treats the message as a C
        // string would stop at it.
        shown += c == '\0' ? std::string("\\0") : std::string(1, c);
    }
    sLastError = "Cannot " + std::string(action) + " \"" + shown + "\": the name " + problem +
                 "; only names inside the destination folder " + sDestination + " are used.";
}

std::int16_t clsUnPackage::NumberOfFiles() const {
    return bFileCount;
}

std::string clsUnPackage::GetFilename(std::uint8_t bFileNumber) const {
    // After a failed Initialise the count can be larger than the table, hence both bounds. An
    // index outside either one gives the text "1".
    if (bFileNumber < bFileCount && bFileNumber < aFiles.size()) {
        return aFiles[bFileNumber].sName;
    }
    return "1";
}

}  // namespace unpacker
