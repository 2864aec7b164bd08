// Module resources: a module's type library, pictures, dialog templates, strings and version
// block, compiled into the module file and looked up by type, id and language.
//
// How resources get into a module (build time):
//   A manifest names them, one per line ('#' starts a comment line, blank lines are skipped):
//       TYPELIB 1 0x0409 vesko.tlb
//       BITMAP  1 0x0409 toolbox.png
//       ICON    1 0x0409 about32.png about16.png
//       DIALOG  1 0x0409 about.dlg
//       STRING  1 0x0409 "Vesko Control"
//       VERSION 1 0x0409 version.txt
//   TYPE is one of TYPELIB, BITMAP, ICON, DIALOG, STRING, VERSION; ID and LANG are decimal or 0x
//   hex numbers from 0 to 65535. A relative file name is looked up beside the manifest, then in
//   the target's binary folder (where generated files land). STRING takes one double-quoted UTF-8
//   text with the escapes \" \\ \n \t.
//
//   In CMake:
//       ole_add_generated_resource(OUTPUT vesko.tlb GENERATOR vesko_tlbgen)
//       ole_add_resources(VESKO MANIFEST vesko.rsrc DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/vesko.tlb)
//   ole_add_generated_resource runs the program GENERATOR (a target of the same build, typically
//   a few lines that fill an ole::typelib::LibraryDesc and call WriteTypeLibFile) with the output
//   path as its only argument. ole_add_resources runs the build tool `rescomp` on the manifest,
//   which packs every resource into one blob and writes a C++ source that places the blob in the
//   ELF section ".kitrsrc" of the target and defines ModuleResources() for the target's own code.
//   One manifest per module.
//
// How resources are read:
//   (a) in-process, by the module's own code: ole::resource::ModuleResources();
//   (b) from a module FILE without loading it: ReadModuleFileResources() parses the ELF section
//       headers (every offset and size bounds checked) and copies out the ".kitrsrc" section.
//
// Payloads:
//   TYPELIB  the bytes of ole::typelib::Encode().
//   BITMAP   one PNG image.
//   ICON     one or more PNG images (several sizes) in a small container, see PackIcon/SplitIcon.
//   DIALOG   the bytes of the named file; their format belongs to the control framework.
//   STRING   UTF-8 text, no terminator.
//   VERSION  UTF-8 text lines "Name=Value" (FileVersion, ProductVersion, CompanyName, ...),
//            see ParseVersionText.
//
// Blob layout (little-endian): "KRSC", u16 format version (1), u16 entry count, then per entry
// u16 type, u16 id, u16 lang, u16 reserved (0), u32 offset from the blob start, u32 size; then the
// payloads. Parse refuses any entry whose bytes fall outside the blob.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ole/ole.h"

namespace ole::resource {

enum class Type : uint16_t {
    TypeLib = 1,
    Bitmap = 2,
    Icon = 3,
    Dialog = 4,
    String = 5,
    Version = 6,
};

inline constexpr WORD kLangNeutral = 0x0000;
inline constexpr WORD kLangEnUs = 0x0409;

// "TYPELIB", "BITMAP", ... and back (letter case ignored when parsing).
const char* TypeName(Type type);
bool TypeFromName(std::string_view name, Type* out);

struct Entry {
    Type type;
    WORD id;
    WORD lang;
    std::string_view data;  // points into the blob the table was parsed from
};

// A read-only view over one resource blob. The blob must outlive the table.
class Table {
public:
    // S_OK; E_INVALIDARG for a damaged or unknown blob (the table is then empty). An empty view is
    // an empty table.
    static HRESULT Parse(std::string_view blob, Table* out);

    // Language choice: exactly lang, then the same primary language (low 10 bits), then neutral
    // (0), then the first entry of any language.
    std::optional<std::string_view> Find(Type type, WORD id, WORD lang = kLangEnUs) const;
    std::optional<std::string> String(WORD id, WORD lang = kLangEnUs) const;
    const std::vector<Entry>& Entries() const { return entries_; }
    bool Empty() const { return entries_.empty(); }

private:
    std::vector<Entry> entries_;
};

// Packs resources into a blob (rescomp and tests use it). Payloads are copied.
struct PackItem {
    Type type;
    WORD id;
    WORD lang;
    std::string data;
};
std::string Pack(const std::vector<PackItem>& items);

// The resources compiled into the calling module or program: an empty table when it has none.
// Valid for as long as the module stays loaded.
const Table& ModuleResources();

// Copies the ".kitrsrc" section out of a module file without loading it. S_OK with the blob;
// STG_E_FILENOTFOUND when the file cannot be opened; TYPE_E_CANTLOADLIBRARY when it is no
// 64-bit little-endian ELF file or its headers are damaged; S_FALSE with an empty blob when it
// has no resources.
HRESULT ReadModuleFileResources(const std::string& path, std::string* blob);

// Same, for ELF bytes already in memory (the reader behind the file version; also for tests).
HRESULT ReadElfResources(std::string_view elf, std::string* blob);

// ICON payloads: u16 count, then per image u32 size and the PNG bytes.
std::string PackIcon(const std::vector<std::string>& pngImages);
bool SplitIcon(std::string_view payload, std::vector<std::string_view>* images);

// VERSION payloads: "Name=Value" lines; lines without '=' are skipped.
std::vector<std::pair<std::string, std::string>> ParseVersionText(std::string_view text);

}  // namespace ole::resource
