// Reader of package files.
//
// A package is one file: the magic "QZFP" and three bytes that are never examined, a count byte
// N (1 to 255), N directory records of 5 bytes (name length: 1 byte; size: signed 32-bit,
// little-endian), the N names back to back, then the N files' bytes back to back. File 0 starts
// right after the last name; file k starts where file k - 1 ends.
//
// Data flow: Package/Destination/Buffer store texts -> Initialise reads the directory into
// aFiles -> NumberOfFiles/GetFilename list it -> ExtractFile copies one entry, chunk by chunk,
// into the destination folder -> Remove deletes such a copy again.
//
// Contract:
// - Packages come from anywhere. Every offset, size and count is checked in 64-bit arithmetic
//   against the package's real length before anything is read or written, and no allocation is
//   sized by a number from the package beyond that length.
// - Initialise, ExtractFile and Remove never throw; every failure is a false result. Only Buffer
//   throws, for a text that is no number or is out of range.
// - No file stays open between calls. Initialise reads the header, directory and names and no
//   byte of the entries; ExtractFile reads only its entry.
// - An extraction respects the file it replaces (see FileSystem::CreateTarget): it refuses a file
//   the caller may not write, keeps the permission bits and, where it may, the owner. It writes a
//   temporary file in the destination folder and renames it into place only when the whole entry
//   has been copied, so a failed call leaves no new file and an earlier file of that name as it
//   was. Only where the folder takes no new file is an existing writable file written in place,
//   and a failure there leaves it partly written.
// - Names that lead outside the destination folder or name no file are refused, by the rule in
//   PackageName.h that mkpackage shares. Folders inside a name, and the destination itself, are
//   reached without following any link, and in a sticky folder another user's file is neither
//   replaced nor removed (trust/safe_file.h).
// - Not thread-safe; one owner calls it. The FileSystem passed in must outlive the object.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "unpackage/PackageFileSystem.h"

namespace unpacker {

// One directory record as kept in memory.
struct FileEntry {
    std::string sName;         // as stored in the package
    std::int32_t lSize = 0;    // bytes, as stored
    std::int32_t lOffset = 0;  // of the first data byte, from the start of the package
};

class clsUnPackage {
public:
    // Reads and writes real files.
    clsUnPackage();
    // Reaches files only through `fileSystem`, which must outlive the object.
    explicit clsUnPackage(FileSystem& fileSystem);

    // Copies the last entry whose name equals sFilename, letter case ignored, to Destination +
    // sFilename (the caller's letter case). Reads the package first while no count has been read.
    bool ExtractFile(const std::string& sFilename);
    // Reads the directory of the package named by Package. On a missing package nothing changes;
    // other failures leave the count and table as far as they were read.
    bool Initialise();
    // Takes effect at the next Initialise; the loaded directory stays until then.
    void Package(const std::string& sPassPackage);
    // Trailing spaces removed, then "/" appended unless already there.
    void Destination(const std::string& sPassDestination);
    // The chunk size of a copy as a decimal whole number; 0 means 2048. Blanks around the number
    // are allowed and a fraction is rounded half to even. Throws std::invalid_argument when the
    // text holds no number and std::out_of_range outside -32768 to 32767; the old value stays.
    void Buffer(const std::string& iPassBuffer);
    // Deletes Destination + sFilename (taken literally, never a folder); true when deleted.
    bool Remove(const std::string& sFilename);
    // Why the last ExtractFile or Remove could not change the file, as a sentence naming it
    // ("Cannot extract /tmp/x/sub/a.txt: /tmp/x/sub is a symbolic link, ...", or for a name that
    // is refused itself "Cannot extract \"../x\": the name leads outside ..."); empty after a
    // success or a failure the file system could not explain.
    std::string LastError() const;
    std::int16_t NumberOfFiles() const;
    // The name of entry bFileNumber; "1" for an index that is not in the directory.
    std::string GetFilename(std::uint8_t bFileNumber) const;

private:
    // Keeps the file system's reason for the failed change of `path`, for LastError.
    void NoteRefusal(const char* action, const std::string& path);
    // Keeps why the name `name` itself was refused (EntryNameProblem's `problem`), for LastError.
    void NoteRefusedName(const char* action, const std::string& name, const std::string& problem);

    FileSystem* fileSystem_;
    std::uint8_t bFileCount = 0;
    std::string sPackage;
    std::string sDestination;
    std::int16_t iBuffer = 0;
    std::vector<FileEntry> aFiles;
    // Only a directory read to the end by Initialise is used for extraction: a failed read
    // leaves sizes without offsets, and copying from those would produce wrong files.
    bool bDirectoryComplete = false;
    std::string sLastError;
};

}  // namespace unpacker
