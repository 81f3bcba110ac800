// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/virtualcam/SharedLibraryFile.h"

#include <elf.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/files/PositionalIo.h"
#include "platform/files/RegularFile.h"

namespace velorin {

namespace {

// The architecture this process runs on, as ELF names it; 0 checks none.
#if defined(__x86_64__)
constexpr int kOwnMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr int kOwnMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr int kOwnMachine = EM_386;
#elif defined(__arm__)
constexpr int kOwnMachine = EM_ARM;
#elif defined(__riscv)
constexpr int kOwnMachine = EM_RISCV;
#elif defined(__powerpc64__)
constexpr int kOwnMachine = EM_PPC64;
#else
// With 0, headersFault() skips the architecture comparison but still checks word size and byte
// order.
constexpr int kOwnMachine = 0;
#endif

constexpr unsigned char kOwnClass = __ELF_NATIVE_CLASS == 64 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char kOwnByteOrder = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
// More program headers than any library has: a header that claims more is damaged.
constexpr std::size_t kMaxProgramHeaders = 4096;

// Whether `count` entries of `size` bytes from `offset` lie inside a file of `fileSize` bytes.
bool inside(uint64_t offset, uint64_t count, uint64_t size, uint64_t fileSize) {
    // An empty table fits whatever its offset says, so a library stripped of its section headers
    // (e_shnum 0) still passes.
    if (count == 0) return true;
    // Both factors come from the file, so the product is ruled out as overflowing before it is
    // computed.
    if (size != 0 && count > UINT64_MAX / size) return false;
    const uint64_t length = count * size;
    // Comparing with the space left avoids offset + length, which could wrap. In a file of 1000
    // bytes, 2 entries of 56 from offset 900 need 112 bytes but only 100 remain, so the answer is
    // false.
    return offset <= fileSize && length <= fileSize - offset;
}

// The order matters: the identification bytes are checked before any multi-byte field is trusted,
// since those fields read correctly only in this process's own word size and byte order.
std::optional<std::string> headersFault(int fd, uint64_t fileSize) {
    ElfW(Ehdr) header{};
    if (fileSize < sizeof header || !files::readAt(fd, 0, &header, sizeof header)) return "too short for an ELF header";
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) return "not an ELF file";
    if (header.e_ident[EI_CLASS] != kOwnClass || header.e_ident[EI_DATA] != kOwnByteOrder)
        return "built for another word size or byte order";
    if (header.e_type != ET_DYN) return "not a shared library";
    if (kOwnMachine != 0 && header.e_machine != kOwnMachine) return "built for another architecture";
    // The table is read straight into an array of Phdr, so the entry size must match exactly; the
    // cap bounds that array's allocation.
    if (header.e_phnum == 0 || header.e_phentsize != sizeof(ElfW(Phdr)) || header.e_phnum > kMaxProgramHeaders)
        return "damaged program headers";
    // Section headers are not needed for loading, but linkers usually place them at the end of the
    // file, so checking them reveals even a slightly shortened copy.
    if (!inside(header.e_phoff, header.e_phnum, header.e_phentsize, fileSize) ||
        !inside(header.e_shoff, header.e_shnum, header.e_shentsize, fileSize))
        return "cut short before its headers end";
    std::vector<ElfW(Phdr)> programs(header.e_phnum);
    if (!files::readAt(fd, static_cast<int64_t>(header.e_phoff), programs.data(), programs.size() * sizeof(ElfW(Phdr))))
        return "unreadable program headers";
    // The size in the file counts here, not p_memsz: zero-initialised data takes memory but no
    // file bytes. The segment is passed as one entry of p_filesz bytes.
    for (const auto& program : programs)
        if (program.p_type == PT_LOAD && !inside(program.p_offset, 1, program.p_filesz, fileSize))
            return "cut short before its code ends";
    return std::nullopt;
}

}  // namespace

std::optional<std::string> SharedLibraryFile::fault(const std::string& path) {
    struct stat st {};
    const int fd = files::openRegularFile(path, &st);
    if (fd < 0) {
        // errno is read before any other call can change it.
        if (errno == ENOENT) return "missing";
        if (errno == EINVAL) return "not a regular file";
        return std::string("unreadable: ") + std::strerror(errno);
    }
    // The result is kept in a variable so that the descriptor is closed on every outcome.
    std::optional<std::string> why = headersFault(fd, static_cast<uint64_t>(st.st_size));
    ::close(fd);
    return why;
}

}  // namespace velorin
