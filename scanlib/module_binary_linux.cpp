// SPDX-License-Identifier: GPL-3.0-or-later
// Bundle layout of the SDK's Linux hosting: <bundle>/Contents/<machine>-linux/<stem>.so
#include "scanlib/module_binary.h"

#include "io/unique_fd.h"

#include <cstring>
#include <elf.h>
#include <fcntl.h>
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

std::string module_binary_folder()
{
    // uname fails only for a bad buffer.
    struct utsname machine_name {};
    ::uname(&machine_name);
    return std::string("Contents/") + machine_name.machine + "-linux";
}

std::string module_binary_path(const std::string& bundle_path)
{
    // The bundle's name is its last component, trailing slashes aside; the
    // binary's name is that name without its last extension, plus ".so".
    const size_t end = bundle_path.find_last_not_of('/');
    if (end == std::string::npos)
        return {};
    const std::string bundle = bundle_path.substr(0, end + 1);
    const size_t name_start = bundle.rfind('/') + 1;  // 0 when there is no slash
    const size_t dot = bundle.rfind('.');
    const bool has_extension = dot != std::string::npos && dot > name_start && bundle.compare(name_start, std::string::npos, "..") != 0;
    const size_t stem_end = has_extension ? dot : bundle.size();
    return bundle + "/" + module_binary_folder() + "/" + bundle.substr(name_start, stem_end - name_start) + ".so";
}

std::string module_binary_defect(const std::string& binary_path)
{
    // Opened without blocking: a FIFO in the binary's place would block an
    // ordinary open until a writer came.
    const io::UniqueFd file(::open(binary_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!file.valid() || ::fstat(file.get(), &status) != 0)
        return {};  // the loader says why it cannot open it
    if (!S_ISREG(status.st_mode))
        return binary_path + ": not a regular file";
    const unsigned char elf_magic[SELFMAG] = {ELFMAG0, ELFMAG1, ELFMAG2, ELFMAG3};
    unsigned char magic[SELFMAG];
    if (!read_exactly(file.get(), magic, sizeof magic, 0) || std::memcmp(magic, elf_magic, SELFMAG) != 0)
        return {};
    if (segments_exceed_file(file.get(), status.st_size))
        return binary_path + ": file too short";
    return {};
}

}  // namespace vst3_gui
