/*
 * Project files are built by placing each block of the chip state at a fixed offset in a plain
 * image and XORing the image with a 16-byte random mask. That mask is stored in front of the
 * result with its first byte kept as it is, bytes 1-7 raised by addend1 and bytes 8-15 lowered by
 * addend2. Parsing undoes these steps. It checks the file's length, a first byte of at least 2,
 * the length the format version needs and the model name, then pads the image with 0xFF to full
 * size. Applying copies the blocks back, and the blocks taken and the code length depend on the
 * version.
 */
#include "arm/arm_project_file.h"

#include <algorithm>
#include <span>

#include "arm/arm_description.h"
#include "formats/random_bytes.h"

namespace qk {

using namespace aproject;

ArmProjectMask NewArmProjectMask() {
    ArmProjectMask mask{};
    RandomBytes(mask);
    return mask;
}

std::vector<uint8_t> BuildArmProjectImage(const ArmImages& images) {
    // Blocks in file order, zeros between them; each byte is written once.
    std::vector<uint8_t> plain;
    plain.reserve(kMaskSize + kPlainSize);
    auto put = [&plain](size_t at, std::span<const uint8_t> block) {
        // Offsets must come in ascending order, because a smaller `at` would cut back bytes
        // already put. Gaps between blocks are filled with zeros.
        plain.resize(at, 0);
        plain.insert(plain.end(), block.begin(), block.end());
    };
    put(kLimitStamp, images.limitStamp);
    put(kChipRecord, images.chipRecord);
    put(kOptionImage, images.optionImage);
    put(kLayoutBlock, images.layoutBlock);
    put(kIdTable, images.downloadIdTable);
    put(kCountTable, images.downloadCountTable);
    put(kConfigBlock, images.configBlock);
    put(kCodeImage, images.codeImage);
    return plain;
}

namespace {

// out[k] = in[k] ^ mask[k % 16], sixteen bytes a step so the compiler can keep the mask in one
// vector register; a scramble of a whole project is a single pass over memory.
void XorWithMask(const uint8_t* in, uint8_t* out, size_t size, const ArmProjectMask& mask) {
    size_t k = 0;
    for (; k + kMaskSize <= size; k += kMaskSize) {
        for (size_t i = 0; i < kMaskSize; ++i) out[k + i] = static_cast<uint8_t>(in[k + i] ^ mask[i]);
    }
    // After the whole steps, k is a multiple of 16, so mask[i] here still equals mask[k % 16] for
    // the tail bytes.
    for (size_t i = 0; k + i < size; ++i) out[k + i] = static_cast<uint8_t>(in[k + i] ^ mask[i]);
}

}  // namespace

std::vector<uint8_t> ScrambleArmProject(std::vector<uint8_t> plain, ArmProjectMask mask,
                                        const ArmProjectScramble& scramble) {
    // The first byte must be at least 2, since a parse rejects anything smaller as unscrambled.
    // For example, mask[0] of 1 with firstByte 0 becomes 2.
    if (mask[0] < 2) mask[0] = std::max<uint8_t>(scramble.firstByte, 2);
    std::vector<uint8_t> file = std::move(plain);
    XorWithMask(file.data(), file.data(), file.size(), mask);
    file.insert(file.begin(), kMaskSize, 0);
    file[0] = mask[0];
    // Bytes wrap around. For example, with addend1 of 3, a mask byte of 0xFE is stored as 0x01.
    for (size_t i = 1; i < 8; ++i) file[i] = static_cast<uint8_t>(mask[i] + scramble.addend1);
    for (size_t i = 8; i < kMaskSize; ++i) file[i] = static_cast<uint8_t>(mask[i] - scramble.addend2);
    return file;
}

namespace {

// The least plain length a format version needs.
size_t NeededPlain(uint8_t version) {
    // Version 0 uses the old code offset and length, versions 1 and 2 the new offset with the old
    // length, and later versions need the full plain size.
    if (version == 0) return kOldCodeImage + kOldCodeSize;
    if (version <= 2) return kCodeImage + kOldCodeSize;
    return kPlainSize;
}

}  // namespace

ArmProjectError ParseArmProject(std::vector<uint8_t> file, const ArmProjectScramble& scramble,
                                ArmProject& project) {
    // The shortest valid file holds the version-0 layout.
    if (file.size() < kMaskSize + NeededPlain(0) || file.size() > kFileSize) {
        return ArmProjectError::Size;
    }
    if (file[0] < 2) return ArmProjectError::Unscrambled;
    ArmProjectMask mask{};
    mask[0] = file[0];
    // These lines undo the addends of the scramble, wrapping modulo 256 the same way.
    for (size_t i = 1; i < 8; ++i) mask[i] = static_cast<uint8_t>(file[i] - scramble.addend1);
    for (size_t i = 8; i < kMaskSize; ++i) mask[i] = static_cast<uint8_t>(file[i] + scramble.addend2);
    std::vector<uint8_t> plain = std::move(file);
    XorWithMask(plain.data() + kMaskSize, plain.data() + kMaskSize, plain.size() - kMaskSize, mask);
    plain.erase(plain.begin(), plain.begin() + kMaskSize);
    const uint8_t version = plain[kChipRecord + arec::kFormatVersion];
    if (plain.size() < NeededPlain(version)) return ArmProjectError::Size;
    std::string model;
    // The model name ends at its first zero byte or at kModelNameMax characters.
    for (size_t i = 0; i < arec::kModelNameMax && plain[kChipRecord + i] != 0; ++i) {
        model.push_back(static_cast<char>(plain[kChipRecord + i]));
    }
    if (model.find("QK") == std::string::npos || !IsArmDescriptionName(model)) {
        return ArmProjectError::Model;
    }
    // Padding to full size with 0xFF keeps every copy in ApplyArmProject inside `plain` for any
    // version, and the missing tail reads as 0xFF.
    plain.resize(kPlainSize, 0xFF);
    project.version = version;
    project.model = std::move(model);
    project.plain = std::move(plain);
    return ArmProjectError::None;
}

uint32_t ApplyArmProject(const ArmProject& project, ArmImages& images) {
    const auto& p = project.plain;
    auto take = [&p](size_t at, std::span<uint8_t> block) {
        std::copy_n(p.begin() + static_cast<std::ptrdiff_t>(at), block.size(), block.begin());
    };
    take(kLimitStamp, images.limitStamp);
    take(kChipRecord, images.chipRecord);
    take(kOptionImage, images.optionImage);
    take(kLayoutBlock, images.layoutBlock);
    // The code the layout holds, then 0xFF up to the end of the image.
    auto takeCode = [&images, &p](size_t at, uint32_t size) {
        std::copy_n(p.begin() + static_cast<std::ptrdiff_t>(at), size, images.codeImage.begin());
        std::fill(images.codeImage.begin() + size, images.codeImage.end(), 0xFF);
        return size;
    };
    // Version-0 files end after the layout block, so the id, count and config blocks keep what
    // `images` held.
    if (project.version == 0) return takeCode(kOldCodeImage, kOldCodeSize);
    take(kIdTable, images.downloadIdTable);
    take(kCountTable, images.downloadCountTable);
    take(kConfigBlock, images.configBlock);
    // The return value is the number of code bytes copied, and the rest of the code image is
    // filled with 0xFF.
    return takeCode(kCodeImage, project.version <= 2 ? kOldCodeSize : kArmCodeImageSize);
}

}  // namespace qk
