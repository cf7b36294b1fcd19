// The option-byte dialog's data: the named option values decoded from the option register
// window (a 32-bit status word R, then the write-protect word).

#include <cstdio>

#include "arm/arm_burner.h"

namespace qk {

// Decodes the first register word R into the option image bytes that Summary reads back. For
// example, with r = 0x00000002, bit 1 is set, so byte 0 becomes 0x55, and Summary reports any
// value other than 0xA5 as "Enabled".
CArmOptionByteSheet::CArmOptionByteSheet(const std::array<uint8_t, 64>& read,
                                         const std::array<uint8_t, kArmOptionImageSize>& current)
    : registers(read), optionImage(current) {
    const uint32_t r = Le32(registers, 0);
    optionImage[0] = (r & 0x02) != 0 ? 0x55 : 0xA5;
    optionImage[29] = static_cast<uint8_t>((r >> 2) & 1);
    optionImage[27] = static_cast<uint8_t>((r >> 3) & 1);
    optionImage[30] = static_cast<uint8_t>((r >> 4) & 1);
    // Byte 41 takes bits 10-17 of R, because the cast keeps only the low 8 bits after the shift.
    // For example, r = 0x0003FC00 gives 0xFF; byte 42 likewise takes bits 18-25.
    optionImage[41] = static_cast<uint8_t>(r >> 10);
    optionImage[42] = static_cast<uint8_t>(r >> 18);
    // The four write-protect bytes come straight from the register bytes that follow R, so `read`
    // must hold at least eight bytes.
    for (size_t i = 0; i < 4; ++i) optionImage[kArmWriteProtectFirst + i] = registers[4 + i];
}

std::vector<std::pair<std::string, std::string>> CArmOptionByteSheet::Summary() const {
    auto hex = [](uint8_t value) {
        char text[8];
        std::snprintf(text, sizeof text, "0x%02X", value);
        return std::string(text);
    };
    std::vector<std::pair<std::string, std::string>> rows;
    rows.emplace_back("Read Out Protection", optionImage[0] == 0xA5 ? "Disabled" : "Enabled");
    // These three are the check-box options, shown as 0 or 1, in the same order the constructor
    // decoded them from bits 2, 3 and 4.
    for (size_t index : {29u, 27u, 30u}) {
        rows.emplace_back(kArmOptionNames[index], std::to_string(optionImage[index]));
    }
    rows.emplace_back(kArmOptionNames[41], hex(optionImage[41]));
    rows.emplace_back(kArmOptionNames[42], hex(optionImage[42]));
    for (size_t i = 0; i < 4; ++i) {
        rows.emplace_back("WritePro" + std::to_string(i),
                          hex(optionImage[kArmWriteProtectFirst + i]));
    }
    return rows;
}

}  // namespace qk
