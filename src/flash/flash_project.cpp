/*
 * Packs a chip project's blocks into one payload, optionally scrambles it with a random key, and
 * parses such files back. BuildFlashProjectPayload writes a zero-filled fixed head holding the
 * program info, the barcode bytes of the settings block and the option image. It then appends the
 * code image (romSize bytes), the data image when the program info has data work, the restriction
 * block when limits apply, and the project password when it is nonzero. ParseFlashProject
 * unscrambles when the first byte is above 1, then reads the same sections in the same order; each
 * section after the code may be absent.
 */
#include "flash/flash_project.h"

#include <algorithm>
#include <cstdio>

#include "formats/random_bytes.h"

namespace qk {
namespace {

std::string FileSizeError(size_t length) {
    char text[48];
    std::snprintf(text, sizeof text, "File Size Error %zu.", length);
    return text;
}

std::string UidError(unsigned count) {
    char text[32];
    std::snprintf(text, sizeof text, "U_ID Error %u", count);
    return text;
}

bool AnyNonzero(std::span<const uint8_t> bytes) {
    return std::any_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b != 0; });
}

// Key byte 0 gets no addend, so it reaches the file unchanged and can mark a scrambled file. Bytes
// 1 to 7 use addend1 and later bytes use addend2; for example, index 3 uses addend1 and index 8
// uses addend2.
uint8_t Addend(const FlashProjectScramble& scramble, size_t index) {
    if (index == 0) return 0;
    return index < 8 ? scramble.addend1 : scramble.addend2;
}

// Reads `count` bytes at `position` when the payload holds them, moving the position on.
class PayloadReader {
public:
    explicit PayloadReader(std::span<const uint8_t> payload) : payload_(payload) {}

    bool Take(size_t count, uint8_t* out) {
        // position_ never exceeds the payload size, so this subtraction cannot wrap. A short read
        // copies nothing and leaves the position where it was.
        if (count > payload_.size() - position_) return false;
        std::copy_n(payload_.begin() + static_cast<std::ptrdiff_t>(position_), count, out);
        position_ += count;
        return true;
    }
    bool AtEnd() const { return position_ == payload_.size(); }

private:
    std::span<const uint8_t> payload_;
    size_t position_ = 0;
};

}  // namespace

bool BuildFlashProjectPayload(const FlashImages& images, std::vector<uint8_t>& payload,
                              std::string& error) {
    const uint32_t rom = images.programInfo.romSize();
    if (rom > kFlashCodeImageSize) {
        error = FileSizeError(fproject::kCodeImage + size_t{rom});
        return false;
    }
    const uint8_t uidCount = images.limitBlock[limit::kUidCount];
    if (uidCount > limit::kMaxUids) {
        error = UidError(uidCount);
        return false;
    }
    const bool password = AnyNonzero(images.projectPassword);
    // Any download limit, any UID or any nonzero password byte makes the restriction block part of
    // the payload.
    const bool restricted =
        images.limitBlock[limit::kDownloadLimit] != 0 || uidCount != 0 || password;

    payload.assign(fproject::kCodeImage, 0);
    std::copy(images.programInfo.bytes.begin(), images.programInfo.bytes.end(),
              payload.begin() + fproject::kProgramInfo);
    std::copy_n(images.settingsBlock.begin() + fproject::kBarcodeFirst, fproject::kBarcodeSize,
                payload.begin() + fproject::kSettings + fproject::kBarcodeFirst);
    std::copy(images.optionImage.begin(), images.optionImage.end(),
              payload.begin() + fproject::kOptionImage);
    payload.insert(payload.end(), images.codeImage.begin(), images.codeImage.begin() + rom);
    if (images.programInfo.HasDataWork()) {
        payload.insert(payload.end(), images.dataImage.begin(), images.dataImage.end());
    }
    if (restricted) {
        // Only the restriction header and the UIDs in use are written. For example, with 2 UIDs
        // the block adds kRestrictionHeader + 2 * kUidSize bytes.
        const size_t used = fproject::kRestrictionHeader + fproject::kUidSize * uidCount;
        payload.insert(payload.end(), images.limitBlock.begin(), images.limitBlock.begin() + used);
    }
    if (password) {
        payload.insert(payload.end(), images.projectPassword.begin(), images.projectPassword.end());
    }
    return true;
}

FlashProjectKey NewFlashProjectKey() {
    FlashProjectKey key{};
    RandomBytes(key);
    // The parser treats a first byte of 0 or 1 as an unscrambled file. Raising key[0] above 1
    // keeps the file from being read as plain bytes.
    if (key[0] <= 1) key[0] = kFlashProjectKeyByte0;
    return key;
}

std::vector<uint8_t> ScrambleFlashProject(std::span<const uint8_t> payload,
                                          const FlashProjectKey& key,
                                          const FlashProjectScramble& scramble) {
    std::vector<uint8_t> file(fproject::kHeaderSize + payload.size());
    for (size_t i = 0; i < key.size(); ++i) {
        file[i] = static_cast<uint8_t>(key[i] + Addend(scramble, i));
    }
    for (size_t j = 0; j < payload.size(); ++j) {
        // The key repeats over the payload, so payload byte key.size() + 2 is XORed with key[2].
        // XOR with the same key byte restores it in ParseFlashProject.
        file[fproject::kHeaderSize + j] = payload[j] ^ key[j % key.size()];
    }
    return file;
}

bool ParseFlashProject(std::span<const uint8_t> file, const FlashProjectScramble& scramble,
                       FlashProject& project, std::string& error) {
    project = FlashProject{};
    std::vector<uint8_t> payload;
    // An empty file or one whose first byte is 0 or 1 is taken as an unscrambled payload. It then
    // fails the length check below unless it is long enough.
    if (!file.empty() && file[0] > 1) {
        if (file.size() < fproject::kHeaderSize) {
            error = FileSizeError(file.size());
            return false;
        }
        FlashProjectKey key{};
        for (size_t i = 0; i < key.size(); ++i) {
            key[i] = static_cast<uint8_t>(file[i] - Addend(scramble, i));
        }
        payload.resize(file.size() - fproject::kHeaderSize);
        for (size_t j = 0; j < payload.size(); ++j) {
            payload[j] = file[fproject::kHeaderSize + j] ^ key[j % key.size()];
        }
    } else {
        payload.assign(file.begin(), file.end());
    }

    const size_t length = payload.size();
    auto sizeError = [&] {
        error = FileSizeError(length);
        return false;
    };
    // Once the length passes this check, the three fixed reads below are not checked one by one.
    if (length < fproject::kCodeImage || length > fproject::kMaxPayload) return sizeError();
    PayloadReader reader(payload);
    uint8_t settings[kFlashSettingsBlockSize];
    reader.Take(pinfo::kSize, project.programInfo.bytes.data());
    reader.Take(kFlashSettingsBlockSize, settings);
    reader.Take(kFlashOptionImageSize, project.optionImage.data());
    std::copy_n(settings + fproject::kBarcodeFirst, fproject::kBarcodeSize,
                project.barcode.begin());

    const uint8_t nameLength = project.programInfo.U8(pinfo::kNameLength);
    // A name length larger than the name field leaves chipName empty rather than reading past the
    // field.
    if (nameLength <= pinfo::kChipNameSize) {
        const auto* name = &project.programInfo.bytes[pinfo::kChipName];
        project.chipName.assign(name, name + nameLength);
    }

    const uint32_t rom = project.programInfo.romSize();
    if (rom > kFlashCodeImageSize) return sizeError();
    project.codeImage.resize(rom);
    if (!reader.Take(rom, project.codeImage.data())) return sizeError();
    // Each later section is optional. Reaching the end exactly after the code, the data image or
    // the UIDs counts as a whole file.
    if (reader.AtEnd()) return true;

    if (project.programInfo.HasDataWork()) {
        if (!reader.Take(kFlashDataImageSize, project.dataImage.data())) return sizeError();
        project.hasDataImage = true;
        if (reader.AtEnd()) return true;
    }

    // Any bytes left after the code (and after the data image when there is one) are read as a
    // restriction block. This holds even when its fields are all zero.
    if (!reader.Take(fproject::kRestrictionHeader, project.limitBlock.data())) return sizeError();
    const uint8_t uidCount = project.limitBlock[limit::kUidCount];
    if (uidCount > limit::kMaxUids) {
        error = UidError(uidCount);
        return false;
    }
    if (!reader.Take(fproject::kUidSize * uidCount, &project.limitBlock[limit::kUidList])) {
        return sizeError();
    }
    if (reader.AtEnd()) return true;

    // The password must fill exactly the remaining bytes, and any surplus or shortfall is a size
    // error.
    if (!reader.Take(fproject::kPasswordSize, project.projectPassword.data()) || !reader.AtEnd()) {
        return sizeError();
    }
    return true;
}

}  // namespace qk
