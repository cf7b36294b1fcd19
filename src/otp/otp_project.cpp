/*
 * Builds, scrambles, unscrambles and parses OTP/MTP project files. BuildOtpProject writes the
 * images in a fixed order: HEAD's first half, code, identity, calibration, OpenShort, optional
 * rolling code, checksum, optional restriction data, an optional second HEAD half, then the MTP
 * parts. ParseOtpProject reads them back in the same order through a bounds-checked cursor and
 * checks identity and checksum. A protected file is a key block followed by the plain bytes XORed
 * with the key, with part of the stored key shifted by two profile addends. ParseOldOtpProject
 * reads an older 32-byte-head layout and converts it into the current HEAD.
 */
#include "otp/otp_project.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string_view>

#include "burner/burner_texts.h"
#include "burner/project_addends.h"
#include "formats/random_bytes.h"
#include "otp/otp_checksums.h"
#include "otp/otp_texts.h"

namespace qk {
namespace {

// The old layout is a 32-byte head, old[2] KiB of code, a 32-bit data sum, a 32-bit file sum and
// an optional rolling block.
constexpr size_t kOldHeadSize = 32;
constexpr size_t kOldOptions = 8;  // bytes 8-15: four option words

void Append(std::vector<uint8_t>& out, const uint8_t* data, size_t size) {
    out.insert(out.end(), data, data + size);
}

// Writes low byte first, the little-endian order the parser reads back.
void Append16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// Messages longer than 255 characters are truncated.
std::string Format(const TextPair& text, uint16_t langId, unsigned a, unsigned b) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, Pick(text, langId), a, b);
    return buffer;
}

// Bounds-checked reading in file order.
class Cursor {
public:
    explicit Cursor(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    bool Take(uint8_t* out, size_t n) {
        // Comparing against size - pos cannot overflow for a huge n. On failure nothing is copied
        // and the position does not move.
        if (bytes_.size() - pos_ < n) return false;
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_), n, out);
        pos_ += n;
        return true;
    }
    bool Take16(uint16_t& v) {
        uint8_t b[2];
        if (!Take(b, 2)) return false;
        v = otple::Get16(b);
        return true;
    }
    size_t Pos() const { return pos_; }
    size_t Left() const { return bytes_.size() - pos_; }
    size_t Size() const { return bytes_.size(); }

private:
    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
};

// Key bytes 2-7 are stored with addend1 added, bytes 8 onward with addend2 subtracted, and bytes 0
// and 1 as they are.
bool HiddenAdd(size_t i) { return i >= 2 && i < 8; }
bool HiddenSub(size_t i) { return i >= 8; }

}  // namespace

std::vector<uint8_t> BuildOtpProject(OtpImages& images, const OtpChipParams& params) {
    // The identity is computed first because the checksum takes it as input. The order of the
    // appends below must match ParseOtpProject step for step.
    const uint16_t identity = params.isMtp ? MtpIdentity(images, params) : OtpIdentity(images);
    const uint16_t checksum =
        params.isMtp ? MtpCheckSum(images, identity) : OtpCheckSum(images, identity);
    std::vector<uint8_t> out;
    Append(out, images.HEAD.data(), head::kHalf);
    Append(out, images.CODE.data(), images.CodeBytes());
    Append16(out, identity);
    Append(out, images.CaliBrate.data(), calib::kSize);
    // No more than kMaxItems calibration items are written; the parser refuses a larger count.
    const size_t items = std::min(images.CalibCount(), calib::kMaxItems);
    for (size_t i = 0; i < items; ++i) {
        Append(out, images.CalibrateInfo[i].bytes.data(), calib::kItemSize);
    }
    Append(out, images.OpenShort.data(), kOpenShortSize);
    if ((images.Flags() & head::kFlagRolling) != 0) {
        const size_t size = params.isMtp ? MtpSerialFileSize(images) : OtpRollingSize(images);
        Append(out, images.RolCode.data(), size);
    }
    Append16(out, checksum);
    if (images.ProgramLimit() != 0) {
        uint8_t stamp[4];
        otple::Put32(stamp, images.stamp);
        Append(out, stamp, 4);
        Append(out, images.filePassword.data(), images.filePassword.size());
        // The UID count is stored in one byte, so at most 255 UIDs are written.
        const size_t count = std::min<size_t>(images.WR_ID.size(), 255);
        out.push_back(static_cast<uint8_t>(count));
        for (size_t i = 0; i < count; ++i) Append(out, images.WR_ID[i].data(), kUidSize);
        out.push_back(images.downloadLimit);
    }
    // Files whose version has a high nibble of 2 or more also carry the second half of HEAD.
    if ((images.FileVersion() >> 4) >= 2)
        Append(out, images.HEAD.data() + head::kHalf, head::kHalf);
    if (params.isMtp) {
        Append(out, images.mtpParam.data(), mparam::kSize);
        // EEPROM output is capped at the image size; the parser refuses a larger size.
        const size_t eeprom = std::min(MtpEepromBytes(images, params), kMtpEepromImage);
        Append(out, images.eeprom.data(), eeprom);
        if (images.HasConfigTable()) Append(out, images.configTable.data(), kMtpTableSize);
        if (images.HasExternFlash()) Append(out, images.externFlash.data(), kExternFlashSize);
    }
    return out;
}

OtpProjectScramble ReadOtpProjectScramble(const IProfileStore* profile) {
    const OtpProjectScramble defaults;
    // The built-in addends are passed as the defaults for the profile lookup.
    const ProjectAddends addends =
        ReadProjectAddends("Otp", {defaults.addend1, defaults.addend2}, profile);
    return {addends.addend1, addends.addend2};
}

OtpProjectKey NewOtpProjectKey() {
    OtpProjectKey key{};
    RandomBytes(key);
    return key;
}

std::vector<uint8_t> ScrambleOtpProject(std::span<const uint8_t> plain, OtpProjectKey key,
                                        uint8_t fileVersion, const OtpProjectScramble& scramble) {
    // Key byte 1 takes the file version's upper five bits, keeps its own low three bits and always
    // has bit 3 set, so its low nibble is never 0 and IsProtectedOtpProject recognises the file.
    // Example: version 0x20 and key byte 0x05 give 0x2D.
    key[1] = static_cast<uint8_t>((fileVersion & 0xF8) | (key[1] & 0x07) | 0x08);
    std::vector<uint8_t> file(kOtpKeySize + plain.size());
    for (size_t i = 0; i < kOtpKeySize; ++i) {
        uint8_t stored = key[i];
        if (HiddenAdd(i)) stored = static_cast<uint8_t>(stored + scramble.addend1);
        if (HiddenSub(i)) stored = static_cast<uint8_t>(stored - scramble.addend2);
        file[i] = stored;
    }
    for (size_t i = 0; i < plain.size(); ++i) {
        // The body is XORed with the unshifted key, repeating it every kOtpKeySize bytes.
        file[kOtpKeySize + i] = static_cast<uint8_t>(plain[i] ^ key[i % kOtpKeySize]);
    }
    return file;
}

bool IsProtectedOtpProject(std::span<const uint8_t> file) {
    // Byte 1 decides: a value of 1, or one whose low nibble is 0, counts as unprotected.
    return file.size() > 1 && file[1] != 1 && (file[1] & 0x0F) != 0;
}

std::vector<uint8_t> UnscrambleOtpProject(std::span<const uint8_t> file,
                                          const OtpProjectScramble& scramble) {
    // Undoes ScrambleOtpProject by reversing the addends to recover the key and XORing again; a
    // file no longer than the key gives an empty result.
    if (file.size() <= kOtpKeySize) return {};
    OtpProjectKey key{};
    for (size_t i = 0; i < kOtpKeySize; ++i) {
        uint8_t k = file[i];
        if (HiddenAdd(i)) k = static_cast<uint8_t>(k - scramble.addend1);
        if (HiddenSub(i)) k = static_cast<uint8_t>(k + scramble.addend2);
        key[i] = k;
    }
    std::vector<uint8_t> plain(file.size() - kOtpKeySize);
    for (size_t i = 0; i < plain.size(); ++i) {
        plain[i] = static_cast<uint8_t>(file[kOtpKeySize + i] ^ key[i % kOtpKeySize]);
    }
    return plain;
}

bool DecodeOtpProject(std::span<const uint8_t> file, const OtpProjectScramble& scramble,
                      std::vector<uint8_t>& plain, uint16_t langId, std::string& error) {
    if (file.size() <= kOtpKeySize) {
        error = Pick(otext::kFormatWrong, langId);
        return false;
    }
    if (IsProtectedOtpProject(file)) {
        plain = UnscrambleOtpProject(file, scramble);
    } else {
        // An unprotected file is used as it is, leading bytes included.
        plain.assign(file.begin(), file.end());
    }
    return true;
}

std::string RecoverOtpModel(const std::string& name, std::span<const std::string> models) {
    // Each prefix is tried in turn, ending with none, and the first candidate contained in any
    // listed model is returned. Example: "123" with a list holding "ZSA123B" gives "ZSA123".
    for (const std::string_view prefix : {"QK", "ZSA", "ZC", "ZSB", "ZSC", ""}) {
        const std::string candidate = std::string(prefix) + name;
        const bool listed = std::any_of(models.begin(), models.end(), [&](const std::string& m) {
            return m.find(candidate) != std::string::npos;
        });
        if (listed) return candidate;
    }
    return name;
}

bool IsOldOtpLayout(std::span<const uint8_t> plain) {
    // The old layout is marked by a zero high nibble in the file-version byte.
    return plain.size() > head::kFileVersion && (plain[head::kFileVersion] >> 4) == 0;
}

std::string OtpProjectChipName(std::span<const uint8_t> plain) {
    if (plain.size() < head::kHalf) return {};
    std::string name;
    // Old files keep the name from byte 3 and end it at the first non-alphanumeric byte; newer
    // ones keep it at kChipName and end it at the first zero. Both read at most kChipNameSize
    // bytes.
    if (IsOldOtpLayout(plain)) {
        for (size_t i = 3; i < 3 + head::kChipNameSize; ++i) {
            if (std::isalnum(plain[i]) == 0) break;
            name += static_cast<char>(plain[i]);
        }
        return name;
    }
    for (size_t i = 0; i < head::kChipNameSize && plain[head::kChipName + i] != 0; ++i) {
        name += static_cast<char>(plain[head::kChipName + i]);
    }
    return name;
}

bool ParseOtpProject(std::span<const uint8_t> plain, const OtpChipParams& params, OtpImages& images,
                     uint16_t langId, std::string& error) {
    const auto fail = [&](const TextPair& text) {
        error = Pick(text, langId);
        return false;
    };
    // The program limit and restrictions are cleared up front, so none survive from an earlier
    // project when the file carries none.
    otple::Put32(&images.HEAD[head::kProgramLimit], 0);
    images.ClearRestrictions();
    Cursor in(plain);
    if (!in.Take(images.HEAD.data(), head::kHalf)) return fail(otext::kReadHead);
    // A program longer than the code image cannot be read into it.
    if (images.CodeWords() > kOtpCodeBytes / 2) return fail(otext::kReadCode);
    if (!in.Take(images.CODE.data(), images.CodeBytes())) return fail(otext::kReadCode);
    uint16_t identity = 0;
    if (!in.Take16(identity)) return fail(otext::kReadIdentity);
    // The OTP identity is checked at once; MTP defers the check until every part is read.
    if (!params.isMtp) {
        const uint16_t computed = OtpIdentity(images);
        if (computed != identity) {
            error = Format(otext::kCheckIdentity, langId, identity, computed);
            return false;
        }
    }
    if (!in.Take(images.CaliBrate.data(), calib::kSize)) return fail(otext::kReadCaliBrate);
    // The file does not bound the count; more items than the table holds are refused.
    if (images.CalibCount() > calib::kMaxItems) return fail(otext::kReadCalibItem);
    for (size_t i = 0; i < images.CalibCount(); ++i) {
        if (!in.Take(images.CalibrateInfo[i].bytes.data(), calib::kItemSize)) {
            return fail(otext::kReadCalibItem);
        }
    }
    if (!in.Take(images.OpenShort.data(), kOpenShortSize)) return fail(otext::kReadOpenShort);
    if ((images.Flags() & head::kFlagRolling) != 0) {
        // The first rolling byte is read before the rolling size is computed from the images.
        if (!in.Take(images.RolCode.data(), 1)) return fail(otext::kReadRolCode0);
        const size_t size = params.isMtp ? MtpSerialFileSize(images) : OtpRollingSize(images);
        if (!in.Take(images.RolCode.data() + 1, size - 1)) return fail(otext::kReadRolCode);
    }
    // The error reports the file size and where reading stopped.
    const auto sizeFail = [&] {
        error = Format(otext::kSize, langId, static_cast<unsigned>(in.Size()),
                       static_cast<unsigned>(in.Pos()));
        return false;
    };
    uint16_t checksum = 0;
    if (!in.Take16(checksum)) return fail(otext::kReadCheckSum);
    if (!params.isMtp) {
        const uint16_t computed = OtpCheckSum(images, identity);
        if (computed != checksum) {
            error = Format(otext::kCheckCheckSum, langId, checksum, computed);
            return false;
        }
    }
    if (images.ProgramLimit() != 0) {
        uint8_t stamp[4];
        if (!in.Take(stamp, 4)) return fail(otext::kReadStamp);
        images.stamp = otple::Get32(stamp);
        if (!in.Take(images.filePassword.data(), 4)) return fail(otext::kReadPassword);
        uint8_t count = 0;
        if (!in.Take(&count, 1)) return fail(otext::kReadUidCount);
        // The whole UID block is checked first, so the Takes in the loop cannot fail.
        if (in.Left() < size_t{count} * kUidSize) return fail(otext::kReadUids);
        images.WR_ID.assign(count, {});
        for (auto& uid : images.WR_ID) in.Take(uid.data(), kUidSize);
        if (!in.Take(&images.downloadLimit, 1)) return sizeFail();
    }
    if ((images.FileVersion() >> 4) >= 2) {
        if (!in.Take(images.HEAD.data() + head::kHalf, head::kHalf)) return sizeFail();
        if (params.isMtp) {
            // For MTP, HEAD bytes 38 and 39 that read as 0xFF are replaced by 0.
            for (size_t at : {size_t{38}, size_t{39}}) {
                if (images.HEAD[at] == 0xFF) images.HEAD[at] = 0;
            }
        }
    }
    if (params.isMtp) {
        if (!in.Take(images.mtpParam.data(), mparam::kSize)) return sizeFail();
        // The serial start from the MTP parameters is copied into rolling bytes 14-15.
        images.RolCode[14] = images.mtpParam[mparam::kSerialStart];
        images.RolCode[15] = images.mtpParam[mparam::kSerialStart + 1];
        const size_t eeprom = MtpEepromBytes(images, params);
        if (eeprom > kMtpEepromImage) {
            error = Format(otext::kMtpEepromTooLarge, langId, static_cast<unsigned>(eeprom), 0);
            return false;
        }
        if (!in.Take(images.eeprom.data(), eeprom)) return sizeFail();
        if (images.HasConfigTable() && !in.Take(images.configTable.data(), kMtpTableSize)) {
            return sizeFail();
        }
        // External flash is read only when exactly its size is left; any other remainder fails the
        // final length check.
        if (in.Left() == kExternFlashSize) in.Take(images.externFlash.data(), kExternFlashSize);
        // The MTP signature covers the parts behind it, so both checks run once all is read.
        OtpImages check = images;
        const uint16_t computedId = MtpIdentity(check, params);
        if (computedId != identity) {
            error = Format(otext::kCheckIdentity, langId, identity, computedId);
            return false;
        }
        const uint16_t computedSum = MtpCheckSum(images, identity);
        if (computedSum != checksum) {
            error = Format(otext::kCheckCheckSum, langId, checksum, computedSum);
            return false;
        }
    }
    // Any trailing byte makes the file invalid.
    if (in.Left() != 0) return sizeFail();
    return true;
}

bool ParseOldOtpProject(std::span<const uint8_t> plain, OtpImages& images, std::string& oldName,
                        uint16_t langId, std::string& error) {
    Cursor in(plain);
    std::array<uint8_t, kOldHeadSize> old{};
    if (!in.Take(old.data(), old.size())) {
        error = Pick(otext::kReadHead, langId);
        return false;
    }
    oldName = OtpProjectChipName(plain);
    // old[2] counts KiB of code. Example: 4 gives 4096 bytes, and 2048 code words in the converted
    // head.
    const size_t codeBytes = size_t{old[2]} * 1024;
    std::vector<uint8_t> code(codeBytes);
    if (codeBytes > kOtpCodeBytes || !in.Take(code.data(), codeBytes)) {
        error = Pick(otext::kOldDataSumRead, langId);
        return false;
    }
    uint32_t dataSum = 0;
    // The data sum adds each code byte as unsigned and wraps at 32 bits. The file sum adds the 32
    // head bytes and the four data-sum bytes to it.
    for (uint8_t b : code) dataSum += b;
    uint8_t sum[4];
    if (!in.Take(sum, 4)) {
        error = Pick(otext::kOldDataSumRead, langId);
        return false;
    }
    if (otple::Get32(sum) != dataSum) {
        error = Pick(otext::kOldSumMismatch, langId);
        return false;
    }
    uint32_t fileSum = dataSum;
    for (uint8_t b : old) fileSum += b;
    for (uint8_t b : sum) fileSum += b;
    uint8_t total[4];
    if (!in.Take(total, 4)) {
        error = Pick(otext::kOldFileSumRead, langId);
        return false;
    }
    if (otple::Get32(total) != fileSum) {
        error = Pick(otext::kOldSumMismatch, langId);
        return false;
    }
    std::array<uint8_t, kRolCodeSize> rolling{};
    const bool hasRolling = (old[head::kFlags] & head::kFlagRolling) != 0;
    if (hasRolling && !in.Take(rolling.data(), rolling.size())) {
        error = Pick(otext::kOldRolling, langId);
        return false;
    }
    // Leftover bytes are refused, as in ParseOtpProject.
    if (in.Left() != 0) {
        error = Format(otext::kSize, langId, static_cast<unsigned>(in.Size()),
                       static_cast<unsigned>(in.Pos()));
        return false;
    }

    // The conversion into the current layout.
    std::array<uint8_t, head::kHalf> h = old;
    // For ZC14, bit 5 of byte 9 is set, bytes 4-6 move down into 3-5, and byte 6 is cleared.
    if (oldName == "ZC14") {
        h[9] |= 0x20;
        h[3] = h[4];
        h[4] = h[5];
        h[5] = h[6];
        h[6] = 0;
    }
    h[head::kFlags] |= head::kFlagOldVersion;
    h[head::kFileVersion] = 0x10;
    // All eight option words start as 0x3FFF, and the four old words from bytes 8-15 then
    // overwrite the first four.
    for (size_t k = 0; k < 8; ++k) otple::Put16(&h[head::kOption + 2 * k], 0x3FFF);
    std::copy_n(old.begin() + kOldOptions, 8, h.begin() + head::kOption);
    std::fill_n(h.begin() + head::kChipName, head::kChipNameSize, 0);
    std::copy(oldName.begin(), oldName.end(), h.begin() + head::kChipName);
    // Two code bytes make one code word, so each KiB gives 512 words.
    otple::Put16(&h[head::kCodeWords], static_cast<uint16_t>(old[2] * 512u));
    otple::Put32(&h[head::kProgramLimit], 0);
    std::copy(h.begin(), h.end(), images.HEAD.begin());
    // CODE is zeroed first, so nothing from an earlier project remains past the old code.
    std::fill(images.CODE.begin(), images.CODE.end(), 0);
    std::copy(code.begin(), code.end(), images.CODE.begin());
    if (hasRolling) images.RolCode = rolling;
    images.ClearRestrictions();
    return true;
}

}  // namespace qk
