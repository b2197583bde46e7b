// Bundle layout of the SDK's Linux hosting: <bundle>/Contents/<machine>-linux/<stem>.so
#include "module_binary.h"

#include "unique_fd.h"

#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

namespace vst3_gui {
namespace {

bool read_exactly(int fd, void* buffer, size_t size, off_t offset) noexcept
{
    return ::pread(fd, buffer, size, offset) == static_cast<ssize_t>(size);
}

// Whether a loadable segment of the 64-bit ELF file `fd` of `file_size`
// bytes lies, wholly or partly, beyond its end.
bool segments_exceed_file(int fd, off_t file_size)
{
    Elf64_Ehdr header;
    if (!read_exactly(fd, &header, sizeof header, 0) || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_phentsize != sizeof(Elf64_Phdr))
        return false;  // the loader judges these itself, without faulting
    std::vector<Elf64_Phdr> segments(header.e_phnum);
    const size_t table_size = segments.size() * sizeof(Elf64_Phdr);
    if (!read_exactly(fd, segments.data(), table_size, static_cast<off_t>(header.e_phoff)))
        return false;
    const auto size = static_cast<Elf64_Off>(file_size);
    for (const Elf64_Phdr& segment : segments) {
        if (segment.p_type == PT_LOAD &&
            (segment.p_offset > size || segment.p_filesz > size - segment.p_offset))
            return true;
    }
    return false;
}

}  // namespace

std::string module_binary_path(const std::string& bundle_path)
{
    struct utsname machine_name {};
    if (::uname(&machine_name) != 0)
        return {};
    std::filesystem::path bundle(bundle_path);
    std::filesystem::path binary_name = bundle.stem();
    binary_name.replace_extension(".so");
    return (bundle / "Contents" / (std::string(machine_name.machine) + "-linux") / binary_name).generic_string();
}

std::string module_binary_defect(const std::string& binary_path)
{
    const io::UniqueFd file(::open(binary_path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status {};
    if (!file.valid() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return {};
    const unsigned char elf_magic[SELFMAG] = {ELFMAG0, ELFMAG1, ELFMAG2, ELFMAG3};
    unsigned char magic[SELFMAG];
    if (!read_exactly(file.get(), magic, sizeof magic, 0) || std::memcmp(magic, elf_magic, SELFMAG) != 0)
        return {};
    if (segments_exceed_file(file.get(), status.st_size))
        return binary_path + ": file too short";
    return {};
}

}  // namespace vst3_gui
