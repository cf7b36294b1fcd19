// Blank check: the chip's flash, from the code start over the ROM size, read back and checked
// for the erased value 0xFF. Only the on-chip flash is checked; ISP and Extern Flash mode have
// no blank check.

#include <algorithm>
#include <array>

#include "arm/arm_burner.h"
#include "arm/arm_texts.h"
#include "burner/log_buffer.h"

namespace qk {

// Checks that the on-chip flash is erased, refusing ISP and Extern Flash mode and a ROM size of 0.
// The size is clamped to the code image size. After the code-access algorithm is set up and the
// chip initialised, the flash is read from CodeStart() in kArmReadBlock pieces. Each piece is read
// twice through ReadTwice, so two differing answers fail instead of passing. The first byte other
// than 0xFF is logged with its chip address and value and ends the scan, as does a failed read;
// UnInitMCU follows the loop either way. For a 0x10000-byte ROM the progress range is 1024, and
// the bar reaches it only on a blank chip.
bool CArmBurner::BlankCheck() {
    if (burnMode == kModeIsp || burnMode == kModeExternFlash) {
        LogText(true, Text(atext::kBlankOnChipOnly));
        return false;
    }
    const uint32_t rom = std::min(GetRomSize(), kArmCodeImageSize);
    if (rom == 0) {
        LogText(true, Text(atext::kBlankNoFlash));
        return false;
    }
    if (!SetupAlgorithm(kArmAccessCode) || !m_pack->InitMCU()) {
        LogText(true, Text(atext::kConnectChipFail));
        return false;
    }
    if (hwndMain != nullptr) hwndMain->SetProgressRange(static_cast<int>(rom / kArmReadBlock));
    std::array<uint8_t, kArmReadBlock> block{};
    bool blank = true;
    for (uint32_t offset = 0; offset < rom && blank; offset += kArmReadBlock) {
        const uint32_t length = std::min(kArmReadBlock, rom - offset);
        const uint32_t address = CodeStart() + offset;
        const auto read = [this, address, length](uint8_t* out) {
            return m_pack->ReadCode(address, 0, out, length, kArmReadCodeMs);
        };
        if (!ReadTwice(address, block.data(), length, read)) {
            LogText(true, Text(atext::kReadCodeFail));
            blank = false;
            break;
        }
        const auto* used = std::find_if(block.begin(), block.begin() + length,
                                        [](uint8_t b) { return b != 0xFF; });
        if (used != block.begin() + length) {
            const auto at = static_cast<uint32_t>(used - block.begin());
            LogText(true, CLogBuffer::FormatArgs(Pick(atext::kNotBlankAt, langId), address + at,
                                                 unsigned{*used}));
            blank = false;
        }
        if (hwndMain != nullptr) hwndMain->SetProgressPos(static_cast<int>(offset / kArmReadBlock));
    }
    m_pack->UnInitMCU();
    if (blank && hwndMain != nullptr) {
        hwndMain->SetProgressPos(static_cast<int>(rom / kArmReadBlock));
    }
    return blank;
}

}  // namespace qk
