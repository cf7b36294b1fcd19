// The checksums that identify an ARM set-up: CODE, page, option, MCU, record, layout and the
// project (ARX) checksum, and the project identity renewed when a limited project changes.

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "arm/arm_burner.h"
#include "formats/crc16.h"

namespace qk {

namespace {

constexpr uint32_t kPage = 1024;
constexpr uint32_t kMaxPageCrcs = kArmPageCrcSize / 2;

std::string Hex4(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

}  // namespace

void CArmBurner::ComputeChecksums(bool stamp) {
    const uint32_t rom = GetRomSize();
    // The CODE CRC of the chip's flash is joined from the page CRCs, so the image is read once.
    const uint32_t pages = std::min(rom / kPage, kMaxPageCrcs);
    const uint32_t flash = std::min(rom, kArmCodeImageSize);
    uint16_t flashCrc = 0;
    for (uint32_t p = 0; p < pages; ++p) {
        const uint16_t page = Crc16Xmodem(codeImage.data() + p * kPage, kPage);
        PutLe16(pageCrcTable, 2 * p, page);
        flashCrc = Crc16XmodemCombine(flashCrc, page, kPage);
    }
    flashCrc = Crc16Xmodem(codeImage.data() + pages * kPage, flash - pages * kPage, flashCrc);
    if (burnMode == kModeExternFlash) {
        codeCrc = Crc16Xmodem(externImage.data(), std::min<size_t>(CodeSize(), externImage.size()));
    } else {
        codeCrc = flashCrc;
    }
    PutLe16(layoutBlock, alayout::kOptionCrc, Crc16Xmodem(optionImage));
    mcuCrc = Crc16Xmodem(optionImage, codeCrc);

    const uint16_t previous = Le16(chipRecord, arec::kRecordCrc);
    PutLe16(chipRecord, arec::kRecordCrc, 0);
    PutLe16(layoutBlock, alayout::kRecordCrc, Crc16Xmodem(chipRecord));
    PutLe16(layoutBlock, alayout::kLayoutCrc, 0);
    PutLe16(layoutBlock, alayout::kLayoutCrc,
            Crc16Xmodem(std::span<const uint8_t>(layoutBlock).subspan(alayout::kCodeStart)));
    arxCrc = Crc16Xmodem(chipRecord, mcuCrc);
    PutLe16(chipRecord, arec::kRecordCrc, arxCrc);

    if (stamp) RenewLimitedIdentity(previous);
    if (hwndMain == nullptr) return;
    hwndMain->ClearInfoList();
    hwndMain->AddInfoRow("CODE CRC", Hex4(codeCrc));
    hwndMain->AddInfoRow("MCU CRC", Hex4(mcuCrc));
    hwndMain->AddInfoRow("ARX CRC", Hex4(arxCrc));
    hwndMain->AddInfoRow("FLASH SIZE", Hex4(rom));
}

void CArmBurner::RenewLimitedIdentity(uint16_t previousCrc) {
    if (chipRecord[arec::kDownloadLimit] == 0 || arxCrc == previousCrc) return;
    limitStamp[0] = chipRecord[arec::kDownloadLimit];
    PutLe32(limitStamp, 1, static_cast<uint32_t>(std::time(nullptr)));
}

}  // namespace qk
