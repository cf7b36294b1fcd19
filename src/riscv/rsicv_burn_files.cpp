// The burn-file list of the settings dialog rebuilt into the code image: each file at its start
// address inside the current region, no two files sharing a byte.

#include <algorithm>
#include <filesystem>
#include <memory>

#include "formats/bin_file.h"
#include "formats/code_file.h"
#include "riscv/rsicv_burner.h"
#include "riscv/rsicv_texts.h"

namespace qk {

namespace {

// Rounds up to the next multiple of `unit` by integer division: RoundUp(1000, 32) is (1031 / 32) *
// 32 = 1024, and an exact multiple such as 2048 with unit 1024 stays 2048.
uint32_t RoundUp(uint32_t value, uint32_t unit) { return (value + unit - 1) / unit * unit; }

}  // namespace

// Starts from an empty image (both sizes zero, every byte 0xFF) and places each entry in list
// order. The current region's base turns chip addresses into image offsets, so the sizes end as
// the largest rounded end of any placed file.
bool CRsicvBurner::RebuildFromBurnFiles() {
    PutLe32(chipRecord, rrec::kCodeSize32, 0);
    PutLe32(chipRecord, rrec::kCodeSize1k, 0);
    std::fill_n(codeImage.begin(), kRsicvCodeSize, 0xFF);
    const uint32_t base = RegionOf(Region()).base;
    // Half-open [from, to) image offsets of the files placed so far, checked against each later
    // entry.
    std::vector<std::pair<uint64_t, uint64_t>> placed;
    // A list that fails leaves nothing to program: the sizes go with the code they described.
    auto failed = [this] {
        PutLe32(chipRecord, rrec::kCodeSize32, 0);
        PutLe32(chipRecord, rrec::kCodeSize1k, 0);
        std::fill_n(codeImage.begin(), kRsicvCodeSize, 0xFF);
        if (hwndMain != nullptr) {
            hwndMain->MessageBox(Text(rvtext::kFilesFailed), "", MsgButtons::Ok, MsgIcon::Warning);
        }
        return false;
    };
    for (const RsicvBurnFile& entry : burnFiles) {
        uint32_t start = 0;
        // A start text that does not parse as hexadecimal aborts the whole list, not just this
        // entry.
        if (!ParseArmHexBox(entry.start, start)) {
            LogText(true, Text(rvtext::kFileAddressInvalid));
            return failed();
        }
        std::unique_ptr<CPFile> file = MakeCodeFile(entry.path);
        if (!file) return failed();
        std::error_code ec;
        const uintmax_t fileSize = std::filesystem::file_size(entry.path, ec);
        std::vector<uint8_t> buffer(kRsicvCodeSize, 0xFF);
        uint64_t length = 0;
        // A binary bigger than the whole image is never read: its file size becomes the length, so
        // the range check below rejects it. Other files, and binaries that fit, are read with the
        // capacity capped at the image size.
        if (dynamic_cast<CBinFile*>(file.get()) != nullptr && !ec && fileSize > kRsicvCodeSize) {
            length = fileSize;
        } else {
            file->capacity = kRsicvCodeSize;
            length = ReadCodeFile(*file, buffer.data(), entry.path, true, start);
        }
        // The subtraction is signed, so a start below the base gives a negative offset instead of
        // wrapping. With base 0x10000000 and start 0x10000400 the offset is 0x400, and a
        // 0x800-byte file then fills image bytes 0x400 up to 0xC00.
        const int64_t offset = int64_t{start} - int64_t{base};
        if (offset < 0 || uint64_t(offset) + length > kRsicvCodeSize) {
            LogText(true, Text(rvtext::kFileAddressInvalid));
            return failed();
        }
        if (length > kRsicvCodeSize) {
            LogText(true, Text(rvtext::kFileTooLarge));
            return failed();
        }
        // An empty file also fails the whole list.
        if (length == 0) return failed();
        const uint64_t from = static_cast<uint64_t>(offset);
        const uint64_t to = from + length;
        // Two ranges share a byte when each starts before the other ends. Files that only touch,
        // such as [0, 0x400) and [0x400, 0x800), are both accepted.
        const bool overlaps = std::any_of(placed.begin(), placed.end(), [&](const auto& range) {
            return from < range.second && range.first < to;
        });
        if (overlaps) {
            if (hwndMain != nullptr) {
                hwndMain->MessageBox(Text(rvtext::kOverlap), "", MsgButtons::Ok, MsgIcon::Warning);
            }
            return failed();
        }
        placed.emplace_back(from, to);
        // Only `length` bytes are copied, so image bytes between files stay 0xFF.
        std::copy_n(buffer.begin(), length, codeImage.begin() + static_cast<std::ptrdiff_t>(from));
        const auto end = static_cast<uint32_t>(to);
        // A file ending at 0xC10 gives 0xC20 rounded to 32 and 0x1000 rounded to 1024. Taking the
        // maximum keeps an earlier file that ends further on.
        PutLe32(chipRecord, rrec::kCodeSize32, std::max(CodeSize32(), RoundUp(end, 32)));
        PutLe32(chipRecord, rrec::kCodeSize1k, std::max(CodeSize1k(), RoundUp(end, 1024)));
    }
    // Only a successful rebuild reloads the chosen boot loader and redraws. Redrawing recomputes
    // the checksums from the new image.
    LoadBootLoader();
    UpdateView(true);
    return true;
}

}  // namespace qk
