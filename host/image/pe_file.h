// The layout of a PE32 i386 DLL: its headers, sections and data directory, and the tables the directory
// leads to (exports, imports, base relocations, resources), every offset and RVA checked before it is read.
// The loader maps a module with it; the robustness tester finds with it where each part of a file lies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace standin {
namespace pe {

constexpr std::uint16_t MACHINE_I386 = 0x14C;
constexpr std::uint16_t OPTIONAL_HEADER_PE32 = 0x10B;

// FileHeader::characteristics
constexpr std::uint16_t FILE_RELOCS_STRIPPED = 0x0001;
constexpr std::uint16_t FILE_EXECUTABLE_IMAGE = 0x0002;
constexpr std::uint16_t FILE_DLL = 0x2000;

// SectionHeader::characteristics
constexpr std::uint32_t SECTION_EXECUTE = 0x20000000;
constexpr std::uint32_t SECTION_READ = 0x40000000;
constexpr std::uint32_t SECTION_WRITE = 0x80000000;

// Slots of the data directory that a DLL of ours fills.
enum DirectorySlot : std::size_t {
    EXPORT_DIRECTORY = 0,
    IMPORT_DIRECTORY = 1,
    RESOURCE_DIRECTORY = 2,
    RELOCATION_DIRECTORY = 5,
};
constexpr std::size_t DIRECTORY_SLOTS = 16;

// Base relocation types an i386 image has.
constexpr std::uint16_t RELOCATION_ABSOLUTE = 0;  // padding, nothing to do
constexpr std::uint16_t RELOCATION_HIGHLOW = 3;   // add the shift to a 32-bit word

// Resource types by number.
constexpr std::uint16_t RESOURCE_BITMAP = 2;
constexpr std::uint16_t RESOURCE_VERSION = 16;

constexpr std::uint32_t IMPORT_BY_ORDINAL = 0x80000000;
constexpr std::uint32_t RESOURCE_SUBDIRECTORY = 0x80000000;
constexpr std::uint32_t RESOURCE_NAMED = 0x80000000;

// Limits a well-formed file stays far below; beyond them the file is damaged, not large.
constexpr std::uint32_t MAX_IMAGE_SIZE = 64u << 20;
constexpr std::uint16_t MAX_SECTIONS = 96;
constexpr std::uint32_t MAX_EXPORTS = 65536;
constexpr std::size_t MAX_NAME = 512;

#pragma pack(push, 1)
// The records of a PE file, laid out as in the file; all words little-endian.
struct DosHeader {
    char magic[2];                // "MZ"
    std::uint8_t dos_fields[58];  // the MS-DOS program's header; not read
    std::uint32_t pe_offset;      // file offset of "PE\0\0" and the file header
};
struct FileHeader {
    std::uint16_t machine;  // MACHINE_I386
    std::uint16_t section_count;
    std::uint32_t time_stamp;
    std::uint32_t symbol_table;  // debugging symbols; no loader reads them
    std::uint32_t symbol_count;
    std::uint16_t optional_header_size;  // the optional header and its data directory
    std::uint16_t characteristics;       // FILE_* bits
};
struct DataDirectory {
    std::uint32_t rva;
    std::uint32_t size;
};
struct OptionalHeader {
    std::uint16_t magic;  // OPTIONAL_HEADER_PE32
    std::uint8_t linker_major;
    std::uint8_t linker_minor;
    std::uint32_t code_size;
    std::uint32_t initialized_data_size;
    std::uint32_t uninitialized_data_size;
    std::uint32_t entry_point;  // RVA of the DLL entry point, or 0
    std::uint32_t code_base;
    std::uint32_t data_base;
    std::uint32_t image_base;         // the preferred address; base relocations move the image elsewhere
    std::uint32_t section_alignment;  // in memory
    std::uint32_t file_alignment;     // in the file
    std::uint16_t os_major;
    std::uint16_t os_minor;
    std::uint16_t image_major;
    std::uint16_t image_minor;
    std::uint16_t subsystem_major;
    std::uint16_t subsystem_minor;
    std::uint32_t win32_version;
    std::uint32_t image_size;    // bytes of memory the image takes
    std::uint32_t headers_size;  // bytes of headers mapped at the image base
    std::uint32_t checksum;
    std::uint16_t subsystem;
    std::uint16_t dll_characteristics;
    std::uint32_t stack_reserve;
    std::uint32_t stack_commit;
    std::uint32_t heap_reserve;
    std::uint32_t heap_commit;
    std::uint32_t loader_flags;
    std::uint32_t directory_count;  // entries of the data directory that follows
};
struct SectionHeader {
    char name[8];                   // zero-padded, not always terminated
    std::uint32_t virtual_size;     // bytes in memory; 0 means raw_size
    std::uint32_t virtual_address;  // RVA
    std::uint32_t raw_size;         // bytes in the file; the rest of virtual_size is zero
    std::uint32_t raw_pointer;      // file offset
    std::uint32_t relocations_pointer;
    std::uint32_t line_numbers_pointer;
    std::uint16_t relocation_count;
    std::uint16_t line_number_count;
    std::uint32_t characteristics;  // SECTION_* bits
};
struct ExportDirectory {
    std::uint32_t characteristics;
    std::uint32_t time_stamp;
    std::uint16_t major;
    std::uint16_t minor;
    std::uint32_t name;  // RVA of the DLL's own name
    std::uint32_t ordinal_base;
    std::uint32_t function_count;  // entries of the address table
    std::uint32_t name_count;      // entries of the name and name-ordinal tables
    std::uint32_t functions;       // RVA of the address table: one RVA per function
    std::uint32_t names;           // RVA of the name table: one name RVA per named export
    std::uint32_t name_ordinals;   // RVA of 16-bit indices into the address table, one per name
};
struct ImportDescriptor {
    std::uint32_t lookup_table;  // RVA of what is imported, one word per function; 0: use address_table
    std::uint32_t time_stamp;
    std::uint32_t forwarder_chain;
    std::uint32_t name;           // RVA of the DLL's name
    std::uint32_t address_table;  // RVA of the words the loader fills with the functions' addresses
};
struct RelocationBlock {
    std::uint32_t page_rva;    // the entries' offsets count from here
    std::uint32_t block_size;  // this header and the 16-bit entries after it: type << 12 | offset
};
struct ResourceDirectory {
    std::uint32_t characteristics;
    std::uint32_t time_stamp;
    std::uint16_t major;
    std::uint16_t minor;
    std::uint16_t named_count;  // entries named by text; they come first
    std::uint16_t id_count;     // entries named by number
};
struct ResourceEntry {
    std::uint32_t name;    // the number, or RESOURCE_NAMED | offset of a name
    std::uint32_t offset;  // RESOURCE_SUBDIRECTORY | offset of a directory, or offset of a data entry
};
struct ResourceDataEntry {
    std::uint32_t rva;  // the resource's bytes; an RVA, unlike the offsets in the directory
    std::uint32_t size;
    std::uint32_t code_page;
    std::uint32_t reserved;
};
#pragma pack(pop)
static_assert(sizeof(DosHeader) == 64);
static_assert(offsetof(DosHeader, pe_offset) == 0x3C);
static_assert(sizeof(FileHeader) == 20);
static_assert(sizeof(OptionalHeader) == 96);
static_assert(offsetof(OptionalHeader, entry_point) == 16);
static_assert(offsetof(OptionalHeader, image_base) == 28);
static_assert(offsetof(OptionalHeader, image_size) == 56);
static_assert(offsetof(OptionalHeader, directory_count) == 92);
static_assert(sizeof(SectionHeader) == 40);
static_assert(offsetof(SectionHeader, characteristics) == 36);
static_assert(sizeof(ExportDirectory) == 40);
static_assert(sizeof(ImportDescriptor) == 20);
static_assert(sizeof(RelocationBlock) == 8);
static_assert(sizeof(ResourceDirectory) == 16);
static_assert(sizeof(ResourceEntry) == 8);
static_assert(sizeof(ResourceDataEntry) == 16);

// "0x1F3": how the messages write addresses, RVAs and header words.
std::string hex(std::uint64_t value);
// Whether [offset, offset + length) lies within size bytes; safe from overflow.
constexpr bool fits64(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
    return offset <= size && length <= size - offset;
}
// A section's name without its padding.
std::string section_name(const SectionHeader& section);
// The bytes a section takes in memory.
constexpr std::uint32_t mapped_size(const SectionHeader& section) {
    return section.virtual_size != 0 ? section.virtual_size : section.raw_size;
}

}  // namespace pe

// What is wrong with a PE file, in words that follow the file's name.
class PeError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The headers of a PE32 i386 DLL, read from its file and checked: the signatures, the machine, a DLL, an
// image of a possible size on a 64 KB base, sections in order inside the image and inside the file, the
// directories the loader reads inside the image. Keeps copies of the headers, not the file.
class PeFile {
  public:
    // Throws PeError.
    explicit PeFile(std::span<const std::byte> file);

    const pe::FileHeader& file_header() const { return file_header_; }
    const pe::OptionalHeader& optional_header() const { return optional_; }
    const pe::DataDirectory& directory(std::size_t slot) const { return directories_[slot]; }
    const std::vector<pe::SectionHeader>& sections() const { return sections_; }

    // Where the headers lie in the file.
    std::uint32_t pe_offset() const { return pe_offset_; }  // "PE\0\0"; the file header follows
    std::uint64_t optional_header_offset() const {
        return std::uint64_t{pe_offset_} + 4 + sizeof file_header_;
    }
    std::uint64_t directory_offset(std::size_t slot) const {
        return optional_header_offset() + sizeof optional_ + slot * sizeof(pe::DataDirectory);
    }
    std::uint64_t section_table_offset() const {
        return optional_header_offset() + file_header_.optional_header_size;
    }

  private:
    std::uint32_t pe_offset_ = 0;
    pe::FileHeader file_header_{};
    pe::OptionalHeader optional_{};
    pe::DataDirectory directories_[pe::DIRECTORY_SLOTS]{};
    std::vector<pe::SectionHeader> sections_;
};

// The bytes of an image by RVA: the image the loader mapped, or the file itself through its section table
// (FileImage). The tables below are read through it, every record checked to lie wholly inside.
class ImageBytes {
  public:
    // The bytes from rva to the end of the run that holds them; empty when nothing holds rva.
    virtual std::span<const std::byte> from(std::uint64_t rva) const = 0;
    // What holds the bytes, for messages: "the image of 0x3000 bytes".
    virtual std::string extent() const = 0;

    // Throws PeError "WHAT (RVA 0x.., N bytes) lies outside EXTENT" unless [rva, rva + length) is all there.
    void require(std::uint64_t rva, std::uint64_t length, const std::string& what) const;
    template <class T>
    T record(std::uint64_t rva, const std::string& what) const {
        require(rva, sizeof(T), what);
        T value;
        std::memcpy(&value, from(rva).data(), sizeof(T));
        return value;
    }
    // A text ended by a zero byte, of at most pe::MAX_NAME bytes.
    std::string text(std::uint64_t rva, const std::string& what) const;

  protected:
    ~ImageBytes() = default;
};

// The bytes of an image as its file holds them: the headers at their own offsets, each section's data
// where the section table puts it. Keeps a view of the file, which must outlive it.
class FileImage final : public ImageBytes {
  public:
    FileImage(const PeFile& headers, std::span<const std::byte> file) : headers_(headers), file_(file) {}
    std::span<const std::byte> from(std::uint64_t rva) const override;
    std::string extent() const override { return "the bytes the file's headers and sections hold"; }
    // The file offset of an RVA; throws PeError when the file holds no byte of it.
    std::uint64_t file_offset(std::uint64_t rva) const;

  private:
    const PeFile& headers_;
    std::span<const std::byte> file_;
};

// The export directory: where its tables lie, and what they export.
struct Exports {
    std::uint32_t directory = 0;  // RVA of the ExportDirectory; 0 with none
    pe::ExportDirectory table{};
    struct Named {
        std::string name;
        std::uint32_t rva;
    };
    std::vector<Named> named;  // the named exports with an address in the image; forwarders left out
    struct ByOrdinal {
        std::uint16_t ordinal;
        std::uint32_t rva;
    };
    std::vector<ByOrdinal> by_ordinal;  // every function with an address in the image, named or not
};
Exports read_exports(const PeFile& headers, const ImageBytes& image);

// What the DLL imports, one entry a DLL.
struct ImportedDll {
    std::uint64_t descriptor;  // RVA of its ImportDescriptor
    pe::ImportDescriptor record;
    std::string name;
    struct Function {
        bool by_ordinal;
        std::uint16_t ordinal;        // when by_ordinal
        std::string name;             // otherwise
        std::uint64_t lookup_entry;   // RVA of its word in the lookup table
        std::uint64_t address_entry;  // RVA of the word the loader fills with its address
    };
    std::vector<Function> functions;
};
std::vector<ImportedDll> read_imports(const PeFile& headers, const ImageBytes& image);

// The base relocations, each entry checked: a type an i386 image has, a word inside the image.
struct Relocations {
    std::vector<std::uint64_t> blocks;   // RVA of each RelocationBlock
    std::vector<std::uint64_t> entries;  // RVA of each 16-bit entry, padding included
    std::vector<std::uint64_t> words;    // RVA of each 32-bit word that moves with the image
};
Relocations read_relocations(const PeFile& headers, const ImageBytes& image);

// The resource directory has three levels: type, name, language. Resources named by text are left out (the
// modules number theirs); of the languages the first is taken.
struct Resources {
    struct Table {
        std::uint64_t rva;      // of its ResourceDirectory; the entries follow it
        std::uint32_t entries;  // named and numbered
    };
    std::vector<Table> tables;  // every table read
    struct Resource {
        std::uint16_t type;
        std::uint16_t id;
        std::uint64_t data_entry;  // RVA of its ResourceDataEntry
        std::uint32_t rva;         // its bytes
        std::uint32_t size;
    };
    std::vector<Resource> resources;
};
Resources read_resources(const PeFile& headers, const ImageBytes& image);

}  // namespace standin
