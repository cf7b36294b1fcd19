// The named option bytes as the option area holds them, and their rewrite from the option-byte
// dialog. An option bit goes from 0 to 1 only by an erase of the area, so the area is erased
// before it is written, and what was written is read back.

#include <algorithm>
#include <array>

#include "arm/arm_burner.h"
#include "arm/arm_texts.h"
#include "burner/log_buffer.h"

namespace qk {

std::array<uint8_t, 16> NamedOptionArea(std::span<const uint8_t> image) {
    std::array<uint8_t, 16> bytes{};
    const auto pair = [&bytes](size_t at, uint8_t value) {
        bytes[at] = value;
        bytes[at + 1] = static_cast<uint8_t>(~value);
    };
    pair(0, image[0]);
    pair(2, static_cast<uint8_t>(0xF8 + image[29] + 2 * image[27] + 4 * image[30]));
    pair(4, image[41]);
    pair(6, image[42]);
    for (size_t i = 0; i < 4; ++i) pair(8 + 2 * i, image[kArmWriteProtectFirst + i]);
    return bytes;
}

bool CArmBurner::RewriteOptionBytes() {
    const uint32_t address = OptionAddress();
    if (!EraseOptionArea(kArmEraseWhole)) {
        LogText(true, CLogBuffer::FormatArgs(Pick(atext::kOptionEraseFail, langId), address));
        return false;
    }
    const bool written = WriteOptionBytes(optionImage, 0);
    m_pack->UnInitMCU();
    if (!written) return false;
    const std::array<uint8_t, 16> expected = NamedOptionArea(optionImage);
    std::array<uint8_t, 16> back{};
    const auto read = [this, address](uint8_t* out) {
        return m_pack->ReadCode(address, 0, out, 16, kArmReadOptionMs);
    };
    const bool opened = SetupAlgorithm(kArmAccessOption) && m_pack->InitMCU();
    const bool readBack = opened && ReadTwice(address, back.data(), back.size(), read);
    if (opened) m_pack->UnInitMCU();
    if (!readBack) {
        LogText(true, Text(atext::kReadOptionFail));
        return false;
    }
    const auto [wrote, got] = std::mismatch(expected.begin(), expected.end(), back.begin());
    if (wrote == expected.end()) return true;
    const auto at = static_cast<uint32_t>(wrote - expected.begin());
    LogText(true, CLogBuffer::FormatArgs(Pick(atext::kVerifyAtFail, langId), address + at,
                                         unsigned{*wrote}, unsigned{*got}));
    return false;
}

}  // namespace qk
