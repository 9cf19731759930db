#include "ElfSection.h"

#include <cstdint>
#include <cstring>
#include <elf.h>
#include <fstream>
#include <vector>

namespace cf {
namespace {

// The whole file is outside input: every offset and size is checked against
// its length before it is used.
class File {
public:
    explicit File(const std::string& path) : in(path, std::ios::binary)
    {
        if (in) {
            in.seekg(0, std::ios::end);
            const std::streamoff end = in.tellg();
            length = end > 0 ? static_cast<std::uint64_t>(end) : 0;
        }
    }
    std::uint64_t Length() const { return length; }
    bool Read(std::uint64_t offset, std::uint64_t size, void* to)
    {
        if (offset > length || size > length - offset) return false;
        in.clear();
        in.seekg(static_cast<std::streamoff>(offset));
        in.read(static_cast<char*>(to), static_cast<std::streamsize>(size));
        return static_cast<std::uint64_t>(in.gcount()) == size;
    }

private:
    std::ifstream in;
    std::uint64_t length = 0;
};

constexpr std::size_t kMaxSections = 4096;
constexpr std::size_t kMaxNameTable = 1 << 20;

template <class Header, class Section>
bool find(File& file, const char* name, std::size_t limit, std::string& contents)
{
    Header header;
    if (!file.Read(0, sizeof header, &header)) return false;
    if (header.e_shentsize != sizeof(Section) || header.e_shnum == 0
        || header.e_shnum > kMaxSections || header.e_shstrndx >= header.e_shnum)
        return false;
    std::vector<Section> sections(header.e_shnum);
    if (!file.Read(header.e_shoff, sections.size() * sizeof(Section), sections.data()))
        return false;
    const Section& table = sections[header.e_shstrndx];
    if (table.sh_type == SHT_NOBITS || table.sh_size > kMaxNameTable) return false;
    std::vector<char> names(static_cast<std::size_t>(table.sh_size) + 1, '\0');
    if (!file.Read(table.sh_offset, table.sh_size, names.data())) return false;
    const std::size_t wantedLength = std::strlen(name);
    for (const Section& section : sections) {
        if (section.sh_name >= table.sh_size) continue;
        const char* at = names.data() + section.sh_name;
        if (std::strlen(at) != wantedLength || std::memcmp(at, name, wantedLength) != 0) continue;
        if (section.sh_type == SHT_NOBITS || section.sh_size > limit) return false;
        contents.assign(static_cast<std::size_t>(section.sh_size), '\0');
        return file.Read(section.sh_offset, section.sh_size, contents.data());
    }
    return false;
}

}  // namespace

bool ReadElfSection(const std::string& path, const char* name, std::size_t limit,
                    std::string& contents)
{
    contents.clear();
    if (name == nullptr) return false;
    File file(path);
    unsigned char ident[EI_NIDENT];
    if (!file.Read(0, sizeof ident, ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0)
        return false;
    const bool little = ident[EI_DATA] == ELFDATA2LSB;
    const std::uint16_t probe = 1;
    unsigned char first;
    std::memcpy(&first, &probe, 1);
    if (little != (first == 1)) return false;
    bool found = false;
    if (ident[EI_CLASS] == ELFCLASS64)
        found = find<Elf64_Ehdr, Elf64_Shdr>(file, name, limit, contents);
    if (ident[EI_CLASS] == ELFCLASS32)
        found = find<Elf32_Ehdr, Elf32_Shdr>(file, name, limit, contents);
    if (!found) contents.clear();
    return found;
}

}  // namespace cf
