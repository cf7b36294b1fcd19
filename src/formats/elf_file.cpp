/*
 * Reads ELF code files into a byte buffer for CElfFile. ForEachLoadable loads the whole file, lets
 * libelf parse a copy of it, and hands each loadable range to a Store callback: PT_LOAD segments,
 * or allocated sections when there are no program headers. The two read methods supply callbacks
 * that wrap the inherited StorePlain or StoreExtended, whose messages land in the same lastError_
 * that ForEachLoadable fills. Writing is always refused.
 */
#include "formats/elf_file.h"

#include <gelf.h>
#include <libelf.h>

#include <functional>
#include <mutex>
#include <string_view>
#include <vector>

#include "formats/atomic_file.h"

namespace qk {
namespace {

// Largest ELF file we read; code for these parts is far smaller, debug information included.
constexpr uintmax_t kMaxElfFileSize = uintmax_t{1} << 30;

using Store = std::function<bool(uint64_t address, const uint8_t* data, uint32_t length)>;

// Owns the libelf descriptor over an in-memory image. The image must outlive the handle, and
// copying is deleted so that elf_end runs exactly once.
class ElfHandle {
public:
    // elf_memory can give null for an unusable image, so callers check get() before any other use.
    explicit ElfHandle(std::vector<char>& image) : elf_(elf_memory(image.data(), image.size())) {}
    ~ElfHandle() {
        if (elf_) elf_end(elf_);
    }
    ElfHandle(const ElfHandle&) = delete;
    ElfHandle& operator=(const ElfHandle&) = delete;
    Elf* get() const { return elf_; }

private:
    Elf* elf_;
};

// libelf needs elf_version before any other call. call_once runs it a single time even when
// several threads read files, and every later call returns the stored outcome.
bool LibElfReady() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = elf_version(EV_CURRENT) != EV_NONE; });
    return ready;
}

// Hands `store` the file bytes [offset, offset + size) for `address`, after checking that they
// lie inside the file.
bool StoreRange(std::string_view file, uint64_t offset, uint64_t size, uint64_t address,
                const Store& store, const std::string& path, std::string& error) {
    // Written as two comparisons so that offset + size is never formed and cannot wrap. For
    // example, offset 0x1000 with size 0x200 in a 0x1100-byte file fails, because 0x200 > 0x100.
    if (offset > file.size() || size > file.size() - offset) {
        error = path + ": a segment reaches beyond the end of the file";
        return false;
    }
    // The Store callback takes a 32-bit length.
    if (size > UINT32_MAX) {
        error = path + ": a segment is larger than 4 GiB";
        return false;
    }
    return store(address, reinterpret_cast<const uint8_t*>(file.data() + offset),
                 static_cast<uint32_t>(size));
}

// Reads `path` and calls `store` for each loadable part. False with a message when the file is
// no ELF file, is broken or holds nothing to load, or when `store` refuses.
bool ForEachLoadable(const std::string& path, std::string& error, const Store& store) {
    std::string file;
    if (!ReadWholeFile(path, file, error, kMaxElfFileSize)) return false;
    if (!LibElfReady()) {
        error = "libelf cannot be used";
        return false;
    }
    // libelf may convert headers in place, so it gets a copy; the code bytes come from `file`.
    std::vector<char> image(file.begin(), file.end());
    // Declared after `image`, so it is destroyed first, while the bytes it reads still exist.
    const ElfHandle elf(image);
    if (!elf.get() || elf_kind(elf.get()) != ELF_K_ELF) {
        error = path + ": not an ELF file";
        return false;
    }
    size_t headers = 0;
    if (elf_getphdrnum(elf.get(), &headers) != 0) {
        error = path + ": broken program headers: " + elf_errmsg(-1);
        return false;
    }
    bool any = false;
    for (size_t i = 0; i < headers; ++i) {
        GElf_Phdr header;
        if (!gelf_getphdr(elf.get(), static_cast<int>(i), &header)) {
            error = path + ": broken program header: " + elf_errmsg(-1);
            return false;
        }
        // Only PT_LOAD entries with file bytes count; a segment that is only zero-filled memory
        // gives nothing. The bytes go to the physical address: offset 0x1000, size 0x200 and
        // p_paddr 0x08000000 store file bytes 0x1000..0x11FF at 0x08000000.
        if (header.p_type != PT_LOAD || header.p_filesz == 0) continue;
        if (!StoreRange(file, header.p_offset, header.p_filesz, header.p_paddr, store, path,
                        error)) {
            return false;
        }
        any = true;
    }
    // Sections are used only when the file has no program headers at all. A file whose headers
    // hold no loadable segment falls through to the error below.
    if (headers == 0) {
        for (Elf_Scn* section = elf_nextscn(elf.get(), nullptr); section;
             section = elf_nextscn(elf.get(), section)) {
            GElf_Shdr header;
            if (!gelf_getshdr(section, &header)) {
                error = path + ": broken section header: " + elf_errmsg(-1);
                return false;
            }
            // Skips sections that take no memory, SHT_NOBITS sections (they have no bytes in the
            // file) and empty ones.
            if ((header.sh_flags & SHF_ALLOC) == 0 || header.sh_type == SHT_NOBITS ||
                header.sh_size == 0) {
                continue;
            }
            if (!StoreRange(file, header.sh_offset, header.sh_size, header.sh_addr, store, path,
                            error)) {
                return false;
            }
            any = true;
        }
    }
    if (!any) {
        error = path + ": no loadable segment";
        return false;
    }
    return true;
}

}  // namespace

// BeginPlainRead resets the overflow fields. `result` follows StorePlain, which leaves in it the
// address of the last stored range, and the method returns 0 on any failure.
uint32_t CElfFile::ReadPlain(uint8_t* buffer, const std::string& path) {
    BeginPlainRead();
    uint32_t result = 0;
    const auto store = [&](uint64_t address, const uint8_t* data, uint32_t length) {
        if (StorePlain(buffer, address, data, length, result)) return true;
        // StorePlain's message does not name the file, so the path is prefixed here.
        // ForEachLoadable then returns false and leaves lastError_ as it is.
        lastError_ = path + ": " + lastError_;
        return false;
    };
    const bool ok = ForEachLoadable(path, lastError_, store);
    return ok ? result : 0;
}

// Returns the highest end offset from `base` that StoreExtended reached, or 0 on failure.
// StoreExtended's messages are kept without the path.
uint32_t CElfFile::ReadExtended(uint8_t* buffer, const std::string& path, uint32_t base) {
    lastError_.clear();
    uint32_t used = 0;
    const bool ok = ForEachLoadable(
        path, lastError_, [&](uint64_t address, const uint8_t* data, uint32_t length) {
            return StoreExtended(buffer, address, base, data, length, used);
        });
    return ok ? used : 0;
}

bool CElfFile::WriteExtended(const uint8_t*, uint32_t, const std::string& path) {
    lastError_ = path + ": ELF files are read, not written";
    return false;
}

// Plain writing gets the same refusal as extended writing.
bool CElfFile::WritePlain(const uint8_t* buffer, uint32_t count, const std::string& path) {
    return WriteExtended(buffer, count, path);
}

}  // namespace qk
