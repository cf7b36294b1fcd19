/*
 * Converts between the burner's images and a project's plain image. BuildRsicvProjectImage copies
 * each image to its fixed offset in a zeroed buffer. ParseRsicvProject unscrambles a whole file
 * and checks the model name, the record's sizes and the boot loader CRC before it returns the
 * plain bytes. ApplyRsicvProject copies those blocks back into the images and the boot loader
 * buffer. Build and Apply use the same offsets and cut the layout and code images to the same
 * lengths, so a saved image reads back block for block.
 */
#include "riscv/rsicv_project_file.h"

#include <algorithm>

#include "formats/crc16.h"

namespace qk {

using namespace rvproject;

std::vector<uint8_t> BuildRsicvProjectImage(const ArmImages& images,
                                            std::span<const uint8_t, kRsicvBootLoaderSize> boot) {
    // Zero-filled, so any bytes between blocks save as zero.
    std::vector<uint8_t> plain(kPlainSize, 0);
    auto put = [&plain](size_t at, std::span<const uint8_t> block) {
        std::copy(block.begin(), block.end(), plain.begin() + static_cast<std::ptrdiff_t>(at));
    };
    put(kLimitStamp, images.limitStamp);
    put(kChipRecord, images.chipRecord);
    put(kOptionImage, images.optionImage);
    put(kLayoutBlock, std::span(images.layoutBlock).first(kRsicvLayoutSize));
    put(kBootLoader, boot);
    put(kIdTable, images.downloadIdTable);
    put(kCountTable, images.downloadCountTable);
    put(kConfigBlock, images.configBlock);
    put(kCodeImage, std::span(images.codeImage).first(kRsicvCodeSize));
    return plain;
}

namespace {

// Every size the record carries counts bytes of an image this file or the description fills; a
// larger one would have the operations and the download reach past that image.
bool RecordSizesFit(std::span<const uint8_t> record) {
    // `at` is the record offset of a 32-bit size, and `most` is the largest value it may hold.
    struct Limit {
        size_t at;
        uint32_t most;
    };
    static constexpr Limit kLimits[] = {
        {rrec::kCodeSize32, kRsicvCodeSize},     {rrec::kCodeSize1k, kRsicvCodeSize},
        {rrec::kBootSize, kRsicvBootLoaderSize}, {rrec::kTestASize, kRsicvTestImageSize},
        {rrec::kTestBSize, kRsicvTestImageSize}, {rrec::kTestCSize, kRsicvTestImageSize},
    };
    // All six sizes must fit. This runs before the CRC, which uses the boot size as its length, so
    // the CRC stays within the boot loader block.
    return std::all_of(std::begin(kLimits), std::end(kLimits), [record](const Limit& limit) {
        return Le32(record, limit.at) <= limit.most;
    });
}

}  // namespace

RsicvProjectError ParseRsicvProject(std::span<const uint8_t> file,
                                    const ArmProjectScramble& scramble, RsicvProject& project) {
    // Only the exact file size is accepted.
    if (file.size() != kFileSize) return RsicvProjectError::Size;
    // A first byte below 2 is rejected as an unscrambled file.
    if (file[0] < 2) return RsicvProjectError::Unscrambled;
    ArmProjectMask mask{};
    mask[0] = file[0];
    // The mask is built from the file's leading bytes: byte 0 as it is, bytes 1..7 minus addend1,
    // and the rest plus addend2, all modulo 256.
    for (size_t i = 1; i < 8; ++i) mask[i] = static_cast<uint8_t>(file[i] - scramble.addend1);
    for (size_t i = 8; i < mask.size(); ++i) {
        mask[i] = static_cast<uint8_t>(file[i] + scramble.addend2);
    }
    std::vector<uint8_t> plain(kPlainSize);
    for (size_t k = 0; k < plain.size(); ++k) {
        // The plain bytes start right after the mask, and each is XORed with the mask byte at k
        // modulo the mask size.
        plain[k] = static_cast<uint8_t>(file[mask.size() + k] ^ mask[k % mask.size()]);
    }
    std::string model;
    // The model name ends at the first zero byte or after kModelNameMax bytes, whichever comes
    // first.
    for (size_t i = 0; i < arec::kModelNameMax && plain[kChipRecord + i] != 0; ++i) {
        model.push_back(static_cast<char>(plain[kChipRecord + i]));
    }
    if (!IsArmDescriptionName(model)) return RsicvProjectError::Model;
    const std::span<const uint8_t> record(plain.data() + kChipRecord, arec::kSize);
    if (!RecordSizesFit(record)) return RsicvProjectError::RecordSizes;
    if (Crc16Xmodem(plain.data() + kBootLoader, Le32(record, rrec::kBootSize)) !=
        Le16(record, rrec::kBootCrc)) {
        return RsicvProjectError::BootLoaderCrc;
    }
    // `project` is filled only on success, so a failed parse leaves the caller's object as it was.
    project.model = std::move(model);
    project.plain = std::move(plain);
    return RsicvProjectError::None;
}

void ApplyRsicvProject(const RsicvProject& project, ArmImages& images,
                       std::span<uint8_t, kRsicvBootLoaderSize> boot) {
    const auto& p = project.plain;
    // Copies exactly the destination's size from the plain image at `at`, so each block's length
    // is set by its image.
    auto take = [&p](size_t at, std::span<uint8_t> block) {
        std::copy_n(p.begin() + static_cast<std::ptrdiff_t>(at), block.size(), block.begin());
    };
    take(kLimitStamp, images.limitStamp);
    take(kChipRecord, images.chipRecord);
    take(kOptionImage, images.optionImage);
    take(kLayoutBlock, std::span(images.layoutBlock).first(kRsicvLayoutSize));
    take(kBootLoader, boot);
    take(kIdTable, images.downloadIdTable);
    take(kCountTable, images.downloadCountTable);
    take(kConfigBlock, images.configBlock);
    // The whole code image is set to 0xFF first, so any part beyond the kRsicvCodeSize bytes taken
    // from the file reads as 0xFF.
    std::fill(images.codeImage.begin(), images.codeImage.end(), 0xFF);
    take(kCodeImage, std::span(images.codeImage).first(kRsicvCodeSize));
}

}  // namespace qk
