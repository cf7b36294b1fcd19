// FLASH read-back: reading a chip into a view (never into the project), the option save/clear/
// restore around a WR read, and the chip information read.

#include <algorithm>
#include <cstdio>
#include <functional>

#include "flash/flash_burner.h"
#include "flash/flash_checksums.h"
#include "flash/flash_texts.h"
#include "formats/crc16.h"

namespace qk {
namespace {

using fcmd::kModeChipId;
using fcmd::kModeRead;
using fcmd::kOptionReg94;
using fcmd::kOptionReg95;
constexpr size_t kReadOptionSize = 384;
constexpr uint8_t kTargetIspEnabled = 0x01;

// Joins the bytes as two uppercase hexadecimal digits each, with no separator: {0x0A, 0xFF} gives
// "0AFF", and an empty span gives an empty string.
std::string HexBytes(std::span<const uint8_t> bytes) {
    std::string out;
    char buffer[4];
    for (uint8_t b : bytes) {
        std::snprintf(buffer, sizeof buffer, "%02X", b);
        out += buffer;
    }
    return out;
}

}  // namespace

// Reads `length` bytes from `address` in pieces of at most 32. Each piece sets the read mode at
// its own address and then reads the block, so 70 bytes from 0x3E go as 32 at 0x3E, 32 at 0x5E and
// 6 at 0x7E. Every piece goes through ReadTwice. The first failing piece ends the read with
// `modeFail` when the mode could not be set, and with `readFail` when the block failed or the two
// copies differ.
bool CFlashBurner::ReadWrPieces(uint16_t address, uint8_t* out, uint32_t length, uint8_t mode,
                                const char* modeFail, const char* readFail) {
    for (uint32_t done = 0; done < length; done += 32) {
        const auto piece = static_cast<uint8_t>(std::min<uint32_t>(32, length - done));
        // Rewritten by the lambda on every attempt, so after a failure it tells whether the last
        // mode set was the step that failed.
        bool modeSet = true;
        auto read = [&](uint8_t* into) {
            uint8_t value = 0;
            modeSet = pack_->FlashReadModeSet(static_cast<uint16_t>(address + done), mode, value);
            return modeSet && pack_->ReadBlock32(piece, into, value);
        };
        if (!ReadTwice(std::span<uint8_t>(out + done, piece), read)) {
            Fail(modeSet ? readFail : modeFail);
            return false;
        }
    }
    return true;
}

// Runs `read` into `out` and then into a zeroed copy. True only when both calls succeed and the
// copies match byte for byte; the first copy stays in `out` even when the result is false.
bool CFlashBurner::ReadTwice(std::span<uint8_t> out, const std::function<bool(uint8_t*)>& read) {
    std::vector<uint8_t> again(out.size(), 0);
    if (!read(out.data()) || !read(again.data())) return false;
    return std::equal(out.begin(), out.end(), again.begin());
}

// The span size is passed as one byte, so a piece must stay within 255 bytes; the callers here use
// 16 and 32.
bool CFlashBurner::ReadIndirectTwice(uint8_t reg94, uint8_t reg95, uint16_t address,
                                     std::span<uint8_t> out) {
    return ReadTwice(out, [&](uint8_t* into) {
        return pack_->IndirectRead(reg94, reg95, address, into, static_cast<uint8_t>(out.size()));
    });
}

// Saves the 128-byte option page and erases it so that a WR chip can be read. The option window is
// selected and two bytes at 0x3E are read; a zero first byte skips the save and the erase and only
// reconnects the target. Otherwise the page is read, the target is reconnected and the window
// selected again, and the page is kept in savedOption_ before the option area is erased with the
// parameters of area entry 3 and the option sector layout. The erase ends the WR operation and
// reconnects like the other branch.
bool CFlashBurner::SaveAndClearOption() {
    optionCleared_ = false;
    const uint8_t optionSelect = static_cast<uint8_t>(programInfo.U16(pinfo::kIndSfrData1));
    if (!pack_->RunInstructPair(programInfo, optionSelect)) {
        Fail("MCU RunInstruct Fail!");
        return false;
    }
    uint8_t head[2] = {};
    if (!ReadWrPieces(0x3E, head, 2, kModeRead, "FlashReadModeSet Fail!",
                      Pick(ftext::kReadOptionFail, langId))) {
        return false;
    }
    if (head[0] == 0) {
        ReleaseTarget();
        Wait(100);
        return EnterOnline();
    }
    std::array<uint8_t, 128> page{};
    if (!ReadWrPieces(0, page.data(), 128, kModeRead, "FlashReadModeSet Fail!",
                      Pick(ftext::kReadOptionFail, langId))) {
        return false;
    }
    ReleaseTarget();
    Wait(100);
    if (!EnterOnline()) return false;
    if (!pack_->RunInstructPair(programInfo, optionSelect)) {
        Fail("MCU RunInstruct Fail!");
        return false;
    }
    // From the erase request on the page may be blank, whatever the exchanges after it answer:
    // every way out of the read now writes the saved bytes back, and they are kept until then.
    savedOption_ = page;
    KeepOption();
    AreaRequest r;
    r.map[0] = 1;
    r.addressWord = programInfo.IndSfrAddr0Word(3);
    r.dataWord = programInfo.IndSfrData0Word(3);
    r.sectorSize = programInfo.EbSectorSize(pinfo::kAreaOption);
    r.sectorCount = programInfo.EbSectorNum(pinfo::kAreaOption);
    r.timeOrBlank = programInfo.U8(pinfo::kEraseTime + pinfo::kAreaOption);
    r.area = fcmd::kEraseOption;
    uint8_t result = 0;
    if (!pack_->EraseArea(r, result)) {
        Fail("Erase OPTION Fail!");
        return false;
    }
    pack_->EndOperationWr();
    ReleaseTarget();
    Wait(100);
    return EnterOnline();
}

bool CFlashBurner::ReadChip() {
    // The ROM size is capped at kFlashMaxRomSize; `code` is sized from it, and each 32-byte step
    // below stays inside it, the last step taking only what is left.
    const uint32_t rom = std::min<uint32_t>(programInfo.romSize(), kFlashMaxRomSize);
    // The option window: 256 option bytes and the chip's information page behind them.
    const size_t optionSize = SERIES == 3 ? (Special602 ? 128 : 64) : kReadOptionSize;
    const bool dataWork = programInfo.HasDataWork();
    std::vector<uint8_t> code(rom, 0);
    std::vector<uint8_t> option(optionSize, 0);
    std::vector<uint8_t> data;
    // Emptied before the chip is touched, so a failed read leaves no earlier read-back behind; it
    // is filled again only after a complete success.
    readCode.clear();
    if (!EnterOperation()) return false;

    if (!IsWr()) {
        // Series 0 and 1 have their option emulation rewritten before the indirect reads, and a
        // failure there ends the read.
        if ((SERIES == 0 || SERIES == 1) && !RewriteOptionEmul()) return false;
        PowerCheckControl({0x20, 0x00, 0x37, 0x00}, 0);
        // One progress step per 32-byte piece: 16 KiB of ROM gives 512 steps, and the bar moves
        // after each piece that read the same twice.
        if (hwndMain != nullptr) hwndMain->SetProgressRange(static_cast<int>(rom / 32));
        for (uint32_t at = 0; at < rom; at += 32) {
            const auto n = static_cast<uint8_t>(std::min<uint32_t>(32, rom - at));
            // Code goes through register selectors 0 and 0, with the byte offset in the code area
            // as the address.
            if (!ReadIndirectTwice(0, 0, static_cast<uint16_t>(at), {&code[at], n})) {
                Fail(Pick(ftext::kReadCodeFail, langId));
                return false;
            }
            if (hwndMain != nullptr) hwndMain->SetProgressPos(static_cast<int>(at / 32 + 1));
        }
        // The option window goes in 16-byte pieces through kOptionReg94 and kOptionReg95; each
        // optionSize choice (64, 128 or 384) is a multiple of 16.
        for (uint32_t at = 0; at < optionSize; at += 16) {
            if (!ReadIndirectTwice(kOptionReg94, kOptionReg95, static_cast<uint16_t>(at),
                                   {&option[at], 16})) {
                Fail(Pick(ftext::kReadOptionFail, langId));
                return false;
            }
        }
        if (dataWork) {
            data.assign(kFlashDataImageSize, 0);
            for (uint32_t at = 0; at < data.size(); at += 16) {
                // DATA work is read through the indirect registers of area entry 10 into a
                // kFlashDataImageSize buffer.
                if (!ReadIndirectTwice(programInfo.IndSfrAddr0Byte(10),
                                       programInfo.IndSfrData0Byte(10), static_cast<uint16_t>(at),
                                       {&data[at], 16})) {
                    Fail(Pick(ftext::kReadEepromFail, langId));
                    return false;
                }
            }
        }
    } else {
        // The code is read while the target's main array is selected, that is before the
        // option window is opened.
        auto readAreas = [&] {
            if (!ReadWrPieces(0, code.data(), rom, kModeRead, "FlashReadModeSet Fail!",
                              Pick(ftext::kReadCodeFail, langId))) {
                return false;
            }
            if (!pack_->RunInstructPair(
                    programInfo, static_cast<uint8_t>(programInfo.U16(pinfo::kIndSfrData1)))) {
                Fail("MCU RunInstruct Fail!");
                return false;
            }
            if (!ReadWrPieces(0, option.data(), static_cast<uint32_t>(optionSize), kModeRead,
                              "FlashReadModeSet Fail!", Pick(ftext::kReadOptionFail, langId))) {
                return false;
            }
            if (!dataWork) return true;
            data.assign(kFlashDataImageSize, 0);
            if (!pack_->RunInstructPair(programInfo, programInfo.IndSfrData0Byte(10))) {
                Fail(Pick(ftext::kRunInstructFail, langId));
                return false;
            }
            return ReadWrPieces(0, data.data(), static_cast<uint32_t>(data.size()), kModeRead,
                                Pick(ftext::kTargetModeFail, langId),
                                Pick(ftext::kReadEepromFail, langId));
        };
        optionCleared_ = false;
        // SaveAndClearOption runs only for series 0 and 1 without rvcfg. If it fails, readAreas is
        // skipped, so the areas are read only after the page has been saved and erased.
        const bool ok = (SERIES > 1 || rvcfg || SaveAndClearOption()) && readAreas();
        if (optionCleared_) {
            // The page was cleared only so that the chip could be read; the bytes it held are
            // the chip's, and they are what the view and the chip checksum show. It goes back on
            // every way out, and the message keeps the step that failed first.
            if (ok) std::copy(savedOption_.begin(), savedOption_.end(), option.begin());
            // Held across RestoreOption and written back afterwards, so errorText ends up with the
            // outcome of the read itself, which is empty on success.
            const std::string failure = ok ? std::string() : errorText;
            if (!RestoreOption()) {
                FailOptionNotRestored(failure);
                return false;
            }
            errorText = failure;
        }
        if (!ok) return false;
    }

    // The memory view lists the CODE and OPTION sections and, with DATA work, an EEPROM section,
    // separated by CRLF.
    std::string view = HexSection("CODE", code) + "\r\n" + HexSection("OPTION", option);
    if (dataWork) view += "\r\n" + HexSection("EEPROM", data);
    if (hwndMain != nullptr) {
        hwndMain->SetMemoryText(view);
        hwndMain->SetMemoryHeader(HexViewHeader());
    }
    // The read-protect check and both CRCs use the option window as read; for a cleared WR page it
    // now holds the saved bytes.
    readProtectNotice = IcpReadProtected(*this, chipName, programInfo.romSize(), option);
    readCode = code;
    // CODE CRC is CRC-16/XMODEM over the code bytes only; MCU CRC is ChipCrcOf over code, option
    // and data together.
    LogPrintf(true, "CODE   CRC: 0x%04X", Crc16Xmodem(code));
    LogPrintf(true, "MCU    CRC: 0x%04X", ChipCrcOf(*this, code, option, data, true));
    return true;
}

// The arguments are ignored: a read always takes the whole chip into the view, and a failure is
// logged once here.
bool CFlashBurner::Read(int32_t, std::span<uint8_t>, int32_t) {
    errorText.clear();
    if (ReadChip()) return true;
    LogError();
    return false;
}

// Reads the SN and ID counters, the chip ID and, outside series 3, the stored code CRC, and shows
// them in the log; the arguments are ignored.
bool CFlashBurner::OptionBytes(uint32_t, std::span<uint8_t>, int32_t) {
    errorText.clear();
    auto fail = [this] {
        LogError();
        return false;
    };
    if (!EnterOperation()) return fail();
    // The target answers the option-window instructions with its state; bit 0 is its ISP enable.
    uint8_t targetState = 0;
    if (!pack_->RunInstructPair(programInfo,
                                static_cast<uint8_t>(programInfo.U16(pinfo::kIndSfrData1)),
                                &targetState)) {
        Fail("MCU RunInstruct Fail!");
        return fail();
    }
    // The counter sizes are capped at 8, the size of the buffers below.
    const uint8_t snSize = std::min<uint8_t>(programInfo.U8(pinfo::kSnSize), 8);
    const uint8_t idSize = std::min<uint8_t>(programInfo.U8(pinfo::kIdSize), 8);
    uint8_t sn[8] = {};
    uint8_t id[8] = {};
    uint8_t chipId[8] = {};
    uint8_t crc[2] = {};
    const char* readFail = Pick(ftext::kReadOptionFail, langId);
    // WR chips read through ReadWrPieces and the others through the option registers; both paths
    // read each piece twice and compare the copies.
    auto readOption = [&](uint16_t address, uint8_t* out, uint8_t length) {
        if (IsWr()) {
            return ReadWrPieces(address, out, length, kModeRead, "FlashReadModeSet Fail!",
                                readFail);
        }
        if (ReadIndirectTwice(kOptionReg94, kOptionReg95, address, {out, length})) return true;
        Fail(readFail);
        return false;
    };
    if (!readOption(programInfo.U16(pinfo::kSnAddress), sn, snSize) ||
        !readOption(programInfo.U16(pinfo::kIdAddress), id, idSize)) {
        return fail();
    }
    // ZF107 takes its 8-byte chip ID in chip-ID read mode at 0xFFD0; every other chip reads it
    // from chipIdAddr in the option window.
    if (chipName == "ZF107") {
        uint8_t value = 0;
        if (!pack_->FlashReadModeSet(0xFFD0, kModeChipId, value)) {
            Fail("05 FlashReadModeSet Fail!");
            return fail();
        }
        if (!pack_->ReadBlock32(8, chipId, value)) {
            Fail("Read1stChannel Fail!");
            return fail();
        }
    } else if (!readOption(chipIdAddr, chipId, 8)) {
        return fail();
    }
    // The code CRC is the two bytes at 0x10 of the option window, shown little-endian: bytes 0x34
    // 0x12 print as 0x1234.
    if (SERIES != 3 && !readOption(0x10, crc, 2)) return fail();

    ShowText("SN_DATA[HEX]:" + HexBytes({sn, snSize}));
    ShowText("ID_DATA[HEX]:" + HexBytes({id, idSize}));
    ShowText("CHIP_ID[HEX]:" + HexBytes(chipId));
    if (SERIES != 3) LogPrintf(true, "CODE    CRC: 0x%.4X", ReadLe16(crc));
    if (targetState & kTargetIspEnabled) ShowText(Pick(ftext::kIspEnabled, langId));
    return true;
}

}  // namespace qk
