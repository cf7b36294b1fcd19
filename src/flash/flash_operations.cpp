// FLASH online operations: connect, supply handling, erase, blank check, program, verify, serial
// numbers and the automatic sequence, for the WR programmer and the EMUL probe.

#include <algorithm>
#include <bit>
#include <cstring>

#include "burner/wait_bound.h"
#include "flash/flash_burner.h"
#include "flash/flash_texts.h"

namespace qk {
namespace {

// These four-byte control words go to PowerCheck. WaitPowerDown tries the first down word once and
// the second on every retry. WaitPowerOn uses the up-wait word, PowerControl picks the high or the
// low word by supply select, and VerifyEmul uses the verify word.
constexpr std::array<uint8_t, 4> kPowerDownFirst{0x00, 0x00, 0x0A, 0x31};
constexpr std::array<uint8_t, 4> kPowerDownAgain{0x00, 0x00, 0x0A, 0xB1};
constexpr std::array<uint8_t, 4> kPowerUpWait{0x00, 0x1B, 0x32, 0x0A};
constexpr std::array<uint8_t, 4> kPowerOnHigh{0x80, 0x00, 0x37, 0x00};
constexpr std::array<uint8_t, 4> kPowerOnLow{0xC0, 0x00, 0x37, 0x00};
constexpr std::array<uint8_t, 4> kPowerVerify{0x20, 0x00, 0x37, 0x00};

// The CPU mode set-up the probe runs after connecting; the first instruction picks the mode.
constexpr Instruction kCpuSetup53[4] = {
    {0x75, 0x8E, 0x53}, {0x74, 0x01, 0x00}, {0x90, 0xFE, 0x91}, {0xF0, 0x00, 0x00}};
// kCpuSetup51 serves both EnterOnline (CPU mode 0x10) and the fast programming path of
// ProgramEmul. It differs from kCpuSetup53 only in the last byte of its first instruction.
constexpr Instruction kCpuSetup51[4] = {
    {0x75, 0x8E, 0x51}, {0x74, 0x01, 0x00}, {0x90, 0xFE, 0x91}, {0xF0, 0x00, 0x00}};

// Target release: the first byte starts it, the second tells how the operation ended (a passed
// one may add 1 or 2 to power the target and run its application).
constexpr uint8_t kReleaseStart = 3;
// End code of the release after a failed operation.
constexpr uint8_t kReleaseFailed = 4;
// End code after a passed operation; PowerControl may add 1 or 2 to it.
constexpr uint8_t kReleasePassed = 8;

using fcmd::kOptionReg94;
using fcmd::kOptionReg95;
// Before any DATA or OPTION erase, this value goes to SFR 0x94 and kEraseModeOn to 0x95; writing
// 0x00 to 0x95 ends the mode. The erase byte is then written through IndirectWrite at each address
// to erase.
constexpr uint8_t kEraseModeReg94 = 0x0D;
constexpr uint8_t kEraseModeOn = 0xD2;
constexpr uint8_t kEraseCommand = 0x88;
// Size of the OPTION area that BlankCheckEmul reads, in eight 32-byte reads.
constexpr uint32_t kOptionAreaSize = 256;

// A substring test: "ZB3" matches any name that contains it, such as "ZB301".
bool NameHasAny(const std::string& name, std::initializer_list<const char*> parts) {
    return std::any_of(parts.begin(), parts.end(),
                       [&](const char* p) { return name.find(p) != std::string::npos; });
}

// Counts the set bits over the map. Each bit is one 1 KiB sector of 32 progress steps, so {0x03,
// 0x80} gives 3 sectors and a range of 96.
int SetBits(std::span<const uint8_t> map) {
    int n = 0;
    for (uint8_t b : map) n += std::popcount(b);
    return n;
}

}  // namespace

// Sends a control word with the given TCK word plus the POR time and the DACK maximum count from
// programInfo, and returns what PowerCheck answers.
bool CFlashBurner::PowerCheckControl(const std::array<uint8_t, 4>& control, uint16_t tckWord) {
    return pack_->PowerCheck(tckWord, programInfo.U8(pinfo::kPorTime),
                             programInfo.U16(pinfo::kDackMaxCount), control);
}

// ---------------------------------------------------------------------------------------------
// Connect and supply.

bool CFlashBurner::EnterOnline() {
    if (!CodeAreaFits()) return false;
    // The WR programmer sets online mode, sends the parameters and connects; the EMUL probe path
    // follows the block.
    if (IsWr()) {
        if (!pack_->SetOnlineMode()) {
            Fail("SetOnlineMode Fail!");
            return false;
        }
        // The parameters are sent three times, and each send must succeed.
        for (int i = 0; i < 3; ++i) {
            if (!pack_->SetParameterForOnLine(programInfo)) {
                Fail("SetParameterForOnLine Fail!");
                return false;
            }
        }
        uint8_t status = 0;
        uint8_t detail = 0;
        if (!pack_->ConnectChipWr(programInfo, status, detail)) {
            Fail(Pick(ftext::kConnectFail, langId));
            return false;
        }
        // Only kStatusOk means connected. Otherwise a zero detail gives the general connect text,
        // and a nonzero one gives the text that names the chip.
        if (status == kStatusOk) return true;
        if (detail == 0) {
            Fail(Pick(ftext::kConnectFail, langId));
        } else {
            Failf(Pick(ftext::kConnectChipFail, langId), chipName.c_str());
        }
        return false;
    }

    const uint8_t commType = programInfo.commType();
    if (!pack_->SetCommTypeEmul(commType)) {
        // Comm type 1 is reported as SWD and any other value as JTAG.
        Failf("%s set fail!", commType == 1 ? "SWD" : "JTAG");
        return false;
    }
    if (!PowerControl(true)) return false;
    // The connect result is held while the CPU set-up runs, so the set-up is tried even after a
    // failed connect, and its own failure is reported first.
    const bool connected = pack_->ConnectChipEmul(programInfo);
    const uint8_t cpuMode = programInfo.cpuFlags() & pinfo::kCpuModeMask;
    // CPU mode 0x08 runs kCpuSetup53, mode 0x10 runs kCpuSetup51, and any other mode runs no
    // set-up.
    if (cpuMode == 0x08 || cpuMode == 0x10) {
        if (!pack_->RunInstruct(cpuMode == 0x08 ? kCpuSetup53 : kCpuSetup51)) {
            Fail("MCU RunInstruct Fail!");
            return false;
        }
    }
    if (!connected) {
        Fail(Pick(ftext::kConnectFail, langId));
        return false;
    }
    return true;
}

bool CFlashBurner::PowerControl(bool on) {
    const uint8_t v = programInfo.powerSelect();
    const uint16_t tck = programInfo.U8(pinfo::kTck);
    if (on) {
        // Selects 1 and 2 wait up to 100 checks for power down, and 3 waits up to 300 for power
        // on. Selects 4, 5, 7 and 8 send the high word, and 9, 10, 12 and 13 the low word. Selects
        // 6 and 11 first wait up to 10 power-on checks. Other values do nothing. The answer to the
        // high or low word is not checked.
        switch (v) {
            case 1:
            case 2:
                return WaitPowerDown(100);
            case 3:
                return WaitPowerOn(300);
            case 4:
            case 5:
            case 7:
            case 8:
                PowerCheckControl(kPowerOnHigh, tck);
                return true;
            case 6:
                if (!WaitPowerOn(10)) return false;
                PowerCheckControl(kPowerOnHigh, tck);
                return true;
            case 9:
            case 10:
            case 12:
            case 13:
                PowerCheckControl(kPowerOnLow, tck);
                return true;
            case 11:
                if (!WaitPowerOn(10)) return false;
                PowerCheckControl(kPowerOnLow, tck);
                return true;
            default:
                return true;
        }
    }
    // Switching off releases the target with the failed or passed code. After a passed
    // auto-program with LoadAppAfterDownload set, selects 1, 4, 7, 9 and 12 add 1, and 2, 5, 8, 10
    // and 13 add 2, so select 5 ends with 10. Switching off always returns true.
    uint8_t control = kReleaseFailed;
    if (lastResult) {
        control = kReleasePassed;
        if (operation == kOperationAutoProgram && LoadAppAfterDownload()) {
            if (v == 1 || v == 4 || v == 7 || v == 9 || v == 12) control += 1;
            if (v == 2 || v == 5 || v == 8 || v == 10 || v == 13) control += 2;
        }
    }
    ReleaseSupply(control);
    return true;
}

// Sends the start code, waits 100, then sends the end code chosen by the caller.
void CFlashBurner::ReleaseSupply(uint8_t control) {
    pack_->TargetControl(kReleaseStart);
    Wait(100);
    pack_->TargetControl(control);
}

// Each supply wait is one whole wait: a probe that stops answering ends it long before its
// attempts (up to 300 checks of up to 20 reads each) are used up.
bool CFlashBurner::WaitPowerDown(int attempts) {
    const uint16_t tck = programInfo.U8(pinfo::kTck);
    // The bound lives across the first check and all the retries.
    CWaitBound bound(Link().Waits());
    // When the first down check passes, the function returns at once without the waiting message.
    if (PowerCheckControl(kPowerDownFirst, tck)) return true;
    LogText(true, "Power downing, please wait...");
    if (RetryWithin(Link().Waits(), attempts,
                    [&] { return PowerCheckControl(kPowerDownAgain, tck); })) {
        return true;
    }
    Fail("Power down failed.");
    return false;
}

// Prompts first, then retries the up-wait word. On failure it writes the failure text to the log
// right away.
bool CFlashBurner::WaitPowerOn(int attempts) {
    LogText(true, "Power on please...");
    const uint16_t tck = programInfo.U8(pinfo::kTck);
    if (RetryWithin(Link().Waits(), attempts,
                    [&] { return PowerCheckControl(kPowerUpWait, tck); })) {
        return true;
    }
    Fail("Power on failed.");
    LogText(true, errorText);
    return false;
}

bool CFlashBurner::ReleaseTarget() {
    // Inside an operation: the steps so far have passed and the target is only let go to be
    // connected again. The finished operation's release (with its result and the choice to run
    // the application) is LeaveAfterOperation's.
    if (IsWr()) {
        pack_->LeaveOnlineWr();
    } else if (operation != kOperationDownload) {
        ReleaseSupply(kReleasePassed);
    }
    return true;
}

// WR leaves online mode, and an EMUL download leaves the supply alone. Otherwise an automatic run
// first starts the application through RunAfterProgramEmul, then PowerControl(false) releases the
// target with the code that lastResult gives. Always returns true.
bool CFlashBurner::LeaveAfterOperation(bool automatic) {
    if (IsWr()) {
        pack_->LeaveOnlineWr();
        return true;
    }
    if (operation == kOperationDownload) return true;
    if (automatic) pack_->RunAfterProgramEmul();
    PowerControl(false);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Erase.

std::array<uint8_t, 8> CFlashBurner::CodeEraseMap() const {
    // Whole-chip erase mode sends a map with only bit 0 of byte 0 set instead of the sector map.
    if (programInfo.Has(pinfo::kSerialFlags, pinfo::kCodeEraseMode)) {
        std::array<uint8_t, 8> whole{};
        whole[0] = 1;
        return whole;
    }
    return SectorMap(pinfo::kEbSectorMap);
}

// CODE is always erased first, with pair 0 and the erase map. Bit 0 of the reply means pass, and a
// cleared bit returns false without setting a text. DATA and OPTION follow, each only when its
// erase flag is set.
bool CFlashBurner::EraseWr() {
    const CProgramInfo& pi = programInfo;
    AreaRequest code;
    code.map = CodeEraseMap();
    code.addressWord = pi.IndSfrAddr0Word(0);
    code.dataWord = pi.IndSfrData0Word(0);
    code.sectorSize = pi.EbSectorSize(pinfo::kAreaCode);
    code.sectorCount = pi.EbSectorNum(pinfo::kAreaCode);
    code.timeOrBlank = pi.U8(pinfo::kEraseTime + pinfo::kAreaCode);
    code.area = fcmd::kEraseCode;
    uint8_t result = 0;
    if (!pack_->EraseArea(code, result)) {
        Fail("Erase CODE Fail!");
        return false;
    }
    if (!(result & 1)) return false;

    // Each extra area first runs its instruction pair with the given value, then erases with pair
    // 3. Its map byte 0 is the DBO flag at offset dbo: 0 for DATA, 2 for OPTION.
    auto eraseArea = [&](size_t area, size_t dbo, uint8_t areaCode, uint8_t instructionValue,
                         const char* failure) {
        if (!pack_->RunInstructPair(pi, instructionValue)) {
            Fail("MCU RunInstruct Fail!");
            return false;
        }
        AreaRequest r;
        r.map[0] = pi.U8(pinfo::kEbDboFlag + dbo);
        r.addressWord = pi.IndSfrAddr0Word(3);
        r.dataWord = pi.IndSfrData0Word(3);
        r.sectorSize = pi.EbSectorSize(area);
        r.sectorCount = pi.EbSectorNum(area);
        r.timeOrBlank = pi.U8(pinfo::kEraseTime + area);
        r.area = areaCode;
        if (!pack_->EraseArea(r, result)) {
            Fail(failure);
            return false;
        }
        return true;
    };
    // The DATA instruction value is the data byte of pair 10; the OPTION value is the low byte of
    // kIndSfrData1.
    if (pi.Has(pinfo::kEraseBlankFlags, pinfo::kDataE) &&
        !eraseArea(pinfo::kAreaData, 0, fcmd::kEraseData, pi.IndSfrData0Byte(10),
                   "Erase EEPROM Fail!")) {
        return false;
    }
    if (pi.Has(pinfo::kEraseBlankFlags, pinfo::kOptionE) &&
        !eraseArea(pinfo::kAreaOption, 2, fcmd::kEraseOption,
                   static_cast<uint8_t>(pi.U16(pinfo::kIndSfrData1)), "Erase OPTION Fail!")) {
        return false;
    }
    // result holds the reply of the last area erased. When neither flag is set, that is CODE's
    // reply, which has already passed.
    return (result & 1) != 0;
}

bool CFlashBurner::EraseEmul() {
    const CProgramInfo& pi = programInfo;
    if (pi.Has(pinfo::kSerialFlags, pinfo::kCodeEraseMode)) {
        if (!pack_->FlashOpEmul(0x0C, 0xC3, 0)) {
            Fail("Erase CODE Fail!");
            return false;
        }
    } else {
        for (size_t i = 0; i < MapBytes(); ++i) {
            const uint8_t bits = pi.U8(pinfo::kEbSectorMap + i);
            for (unsigned j = 0; j < 8; ++j) {
                if (!(bits & (1u << j))) continue;
                for (unsigned k = 0; k < 8; ++k) {
                    // Each set bit j of map byte i is sector 8i+j of 1 KiB, erased as eight
                    // 128-byte pages. For i=1 and j=2 that is sector 10, with pages 0x2800 to
                    // 0x2B80.
                    const auto address = static_cast<uint16_t>((64 * i + 8 * j + k) * 128);
                    if (!pack_->FlashOpEmul(0x0D, 0xD2, address)) {
                        Failf("Erase CODE%d Fail!", static_cast<int>(8 * i + j));
                        return false;
                    }
                }
            }
        }
    }
    const bool dataE = pi.Has(pinfo::kEraseBlankFlags, pinfo::kDataE);
    const bool optionE = pi.Has(pinfo::kEraseBlankFlags, pinfo::kOptionE);
    // When neither DATA nor OPTION is to be erased, the erase-mode SFRs are not touched.
    if (!dataE && !optionE) return true;

    auto writeReg = [&](uint16_t reg, uint8_t value) {
        if (pack_->MemoryWriteData(reg, value)) return true;
        Failf("MemoryWriteData[0x%04x:0x%02x] Fail!", reg, value);
        return false;
    };
    if (!writeReg(0x94, kEraseModeReg94) || !writeReg(0x95, kEraseModeOn)) return false;
    const uint8_t erase = kEraseCommand;
    if (dataE) {
        const uint16_t size = pi.EbSectorSize(pinfo::kAreaData);
        // One erase byte per DATA sector, at s × sector size, through pair 10.
        for (unsigned s = 0; s < pi.EbSectorNum(pinfo::kAreaData); ++s) {
            if (!pack_->IndirectWrite(pi.IndSfrAddr0Byte(10), pi.IndSfrData0Byte(10),
                                      static_cast<uint16_t>(s * size), &erase, 1)) {
                Failf("Erase EEPROM%d Fail!", static_cast<int>(s));
                return false;
            }
        }
    }
    // OPTION is erased in two halves, at offsets 0 and 0x80.
    if (optionE) {
        if (!pack_->IndirectWrite(kOptionReg94, kOptionReg95, 0, &erase, 1)) {
            Fail("Erase OPTION0 Fail!");
            return false;
        }
        if (!pack_->IndirectWrite(kOptionReg94, kOptionReg95, 0x80, &erase, 1)) {
            Fail("Erase OPTION1 Fail!");
            return false;
        }
    }
    // Ends erase mode by setting 0x95 back to 0x00.
    return writeReg(0x94, kEraseModeReg94) && writeReg(0x95, 0x00);
}

// ---------------------------------------------------------------------------------------------
// Blank check.

bool CFlashBurner::BlankCheckWr() {
    // Mirrors EraseWr. CODE uses pair 4 and the first MapBytes() bytes of the erase/blank map;
    // DATA and OPTION follow by their blank flags with pair 7. timeOrBlank carries each area's
    // blank value, and bit 0 of result means pass.
    const CProgramInfo& pi = programInfo;
    AreaRequest code;
    std::copy_n(&pi.bytes[pinfo::kEbSectorMap], MapBytes(), code.map.begin());
    code.addressWord = pi.IndSfrAddr0Word(4);
    code.dataWord = pi.IndSfrData0Word(4);
    code.sectorSize = pi.EbSectorSize(pinfo::kAreaCode);
    code.sectorCount = pi.EbSectorNum(pinfo::kAreaCode);
    code.timeOrBlank = pi.U8(pinfo::kBlankValue + pinfo::kAreaCode);
    code.area = fcmd::kEraseCode;
    uint8_t result = 0;
    if (!pack_->BlankCheckArea(code, result)) {
        Fail("CODE BlankCheck Fail!");
        return false;
    }
    if (!(result & 1)) return false;
    auto checkArea = [&](size_t area, size_t dbo, uint8_t areaCode, const char* failure) {
        AreaRequest r;
        r.map[0] = pi.U8(pinfo::kEbDboFlag + dbo);
        r.addressWord = pi.IndSfrAddr0Word(7);
        r.dataWord = pi.IndSfrData0Word(7);
        r.sectorSize = pi.EbSectorSize(area);
        r.sectorCount = pi.EbSectorNum(area);
        r.timeOrBlank = pi.U8(pinfo::kBlankValue + area);
        r.area = areaCode;
        if (pack_->BlankCheckArea(r, result)) return true;
        Fail(failure);
        return false;
    };
    if (pi.Has(pinfo::kEraseBlankFlags, pinfo::kDataB) &&
        !checkArea(pinfo::kAreaData, 0, fcmd::kEraseData, "EEPROM BlankCheck Fail!")) {
        return false;
    }
    if (pi.Has(pinfo::kEraseBlankFlags, pinfo::kOptionB) &&
        !checkArea(pinfo::kAreaOption, 2, fcmd::kEraseOption, "OPTION BlankCheck Fail!")) {
        return false;
    }
    // This reply comes from the last area checked, or from CODE when neither flag is set.
    return (result & 1) != 0;
}

bool CFlashBurner::ReadAreaPieces(uint8_t reg94, uint8_t reg95, std::vector<uint8_t>& out,
                                  bool option) {
    // DATA and OPTION areas are laid out as the program step writes them: for every set bit b
    // of their program/verify map byte, pvSectorNum sectors of pvSectorSize bytes.
    const CProgramInfo& pi = programInfo;
    const size_t index = option ? pinfo::kAreaOption : pinfo::kAreaData;
    const uint8_t bits = pi.U8(pinfo::kPvDboFlag + (option ? 2 : 0));
    const uint32_t size = pi.PvSectorSize(index);
    const uint32_t count = pi.PvSectorNum(index);
    // Sectors under 16 bytes are read 4 bytes at a time; larger ones 16 bytes at a time.
    const uint32_t piece = size < 16 ? 4 : 16;
    const size_t limit = option ? kFlashOptionImageSize : kFlashDataImageSize;
    // The output has the image's size and starts zeroed, so bytes outside the layout stay 0.
    out.assign(limit, 0);
    for (uint32_t b = 0; b < 8; ++b) {
        if (!(bits & (1u << b))) continue;
        for (uint32_t s = 0; s < count; ++s) {
            for (uint32_t p = 0; p * piece < size; ++p) {
                // With bits 0x05, 2 sectors and 64-byte sectors, bit 0 covers bytes 0-127 and bit
                // 2 covers bytes 256-383.
                const uint32_t at = size * (b * count + s) + piece * p;
                // The last piece of a sector may be short: a 40-byte sector reads 16, 16 and 8
                // bytes.
                const uint32_t n = std::min(piece, size - piece * p);
                // A layout that reaches past the image fails before the read. A failed
                // IndirectRead returns without a text, and callers supply one when errorText is
                // empty.
                if (at + n > limit) {
                    Failf("The %s layout of this chip exceeds %zu bytes.",
                          option ? "OPTION" : "EEPROM", limit);
                    return false;
                }
                if (!pack_->IndirectRead(reg94, reg95, static_cast<uint16_t>(at), &out[at],
                                         static_cast<uint8_t>(n))) {
                    return false;
                }
            }
        }
    }
    return true;
}

bool CFlashBurner::BlankCheckEmul() {
    // Blank here means every byte is 0. CODE reads each set sector of the 64 in the erase/blank
    // map as 32 pieces of 32 bytes through pair 0, 0, and progress counts each piece. DATA is read
    // through ReadAreaPieces, and OPTION as the whole 256-byte area.
    const CProgramInfo& pi = programInfo;
    std::span<const uint8_t> map(&pi.bytes[pinfo::kEbSectorMap], pinfo::kSectorMapSize);
    if (hwndMain != nullptr) hwndMain->SetProgressRange(32 * SetBits(map));
    int position = 0;
    uint8_t piece[32];
    for (unsigned sector = 0; sector < 64; ++sector) {
        if (!(map[sector / 8] & (1u << (sector % 8)))) continue;
        for (unsigned k = 0; k < 32; ++k) {
            const auto address = static_cast<uint16_t>(sector * 1024 + 32 * k);
            if (!pack_->IndirectRead(0, 0, address, piece, 32)) {
                Fail(Pick(ftext::kReadCodeFail, langId));
                return false;
            }
            if (std::any_of(piece, piece + 32, [](uint8_t b) { return b != 0; })) {
                Fail("CODE BlankCheck Fail!");
                LogText(true, errorText);
                return false;
            }
            if (hwndMain != nullptr) hwndMain->SetProgressPos(++position);
        }
    }
    std::vector<uint8_t> bytes;
    if (pi.Has(pinfo::kEraseBlankFlags, pinfo::kDataB)) {
        if (!ReadAreaPieces(pi.IndSfrAddr0Byte(10), pi.IndSfrData0Byte(10), bytes, false)) {
            if (errorText.empty()) Fail(Pick(ftext::kReadOptionFail, langId));
            return false;
        }
        // ReadAreaPieces left the bytes outside the DATA layout at 0, so only layout bytes can
        // fail.
        if (std::any_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b != 0; })) {
            Fail("EEPROM BlankCheck Fail!");
            return false;
        }
    }
    if (pi.Has(pinfo::kEraseBlankFlags, pinfo::kOptionB)) {
        bytes.assign(kOptionAreaSize, 0);
        for (uint32_t at = 0; at < kOptionAreaSize; at += 32) {
            if (!pack_->IndirectRead(kOptionReg94, kOptionReg95, static_cast<uint16_t>(at),
                                     &bytes[at], 32)) {
                Fail(Pick(ftext::kReadOptionFail, langId));
                return false;
            }
        }
        if (std::any_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b != 0; })) {
            Fail("OPTION BlankCheck Fail!");
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Program.

bool CFlashBurner::ProgramWr() {
    // CODE is always programmed, with the PV sector map; DATA and OPTION follow by their program
    // flags. Serial numbers are written only after OPTION has been programmed.
    const std::array<uint8_t, 8> map = SectorMap(pinfo::kPvSectorMap);
    uint8_t result = 0;
    if (!pack_->ProgramArea(map, programInfo, fcmd::kAreaCode, result)) {
        Fail("CODE program fail!");
        return false;
    }
    if (programInfo.Has(pinfo::kProgramVerifyFlags, pinfo::kDataP) &&
        !pack_->ProgramArea(map, programInfo, fcmd::kAreaData, result)) {
        Fail("EEPROM program fail!");
        return false;
    }
    if (programInfo.Has(pinfo::kProgramVerifyFlags, pinfo::kOptionP)) {
        if (!pack_->ProgramArea(map, programInfo, fcmd::kAreaOption, result)) {
            Fail("OPTION program fail!");
            return false;
        }
        return ProgramSerials();
    }
    return true;
}

bool CFlashBurner::ProgramDataPieces(bool option) {
    // Writes image bytes to the chip in the layout ReadAreaPieces reads, through pair 10 for DATA
    // and pair 14 for OPTION. Only whole pieces are sent (p < size/piece), so a 40-byte sector
    // gets two 16-byte pieces.
    const CProgramInfo& pi = programInfo;
    const size_t index = option ? pinfo::kAreaOption : pinfo::kAreaData;
    const uint8_t bits = pi.U8(pinfo::kPvDboFlag + (option ? 2 : 0));
    const uint32_t size = pi.PvSectorSize(index);
    const uint32_t count = pi.PvSectorNum(index);
    const uint32_t piece = size < 16 ? 4 : 16;
    const uint8_t reg94 = pi.IndSfrAddr0Byte(option ? 14 : 10);
    const uint8_t reg95 = pi.IndSfrData0Byte(option ? 14 : 10);
    const uint8_t* image = option ? optionImage.data() : dataImage.data();
    const size_t limit = option ? optionImage.size() : dataImage.size();
    for (uint32_t b = 0; b < 8; ++b) {
        if (!(bits & (1u << b))) continue;
        for (uint32_t s = 0; s < count; ++s) {
            for (uint32_t p = 0; p < size / piece; ++p) {
                const uint32_t at = size * (b * count + s) + piece * p;
                // A piece that would pass the end of the image fails before any of it is written.
                if (at + piece > limit) {
                    Failf("The %s layout of this chip exceeds %zu bytes.",
                          option ? "OPTION" : "EEPROM", limit);
                    return false;
                }
                if (!pack_->IndirectWrite(reg94, reg95, static_cast<uint16_t>(at), image + at,
                                          static_cast<uint8_t>(piece))) {
                    Fail(Pick(option ? ftext::kWriteOptionFail : ftext::kWriteEepromFail, langId));
                    return false;
                }
            }
        }
    }
    return true;
}

bool CFlashBurner::ProgramEmul() {
    CProgramInfo& pi = programInfo;
    // For SERIES 3 the PV sector map in programInfo is replaced by the four PVFlagValue words, so
    // VerifyEmul later reads the same map.
    if (SERIES == 3) {
        for (size_t i = 0; i < 4; ++i) {
            pi.SetU16(pinfo::kPvSectorMap + 2 * i, static_cast<uint16_t>(PVFlagValue[i]));
        }
    }
    std::span<const uint8_t> map(&pi.bytes[pinfo::kPvSectorMap], pinfo::kSectorMapSize);
    if (hwndMain != nullptr) hwndMain->SetProgressRange(32 * SetBits(map));

    // The fast path needs comm type 1 and either a chip name containing one of these strings or
    // FastDownload. It runs kCpuSetup51 once, then programs whole 32-byte pages through
    // ProgramPageEmul.
    const bool fast =
        pi.commType() == 1 &&
        (NameHasAny(chipName, {"ZB11", "ZB3", "ZB14X", "ZB15X", "ZF104", "ZF105"}) || FastDownload);
    if (fast && !pack_->RunInstruct(kCpuSetup51)) {
        Fail("MCU RunInstruct Fail!");
        return false;
    }
    const bool codeP = pi.Has(pinfo::kProgramVerifyFlags, pinfo::kCodeP);
    // With SERIES 3 the OPTION pieces are written before CODE, and written again below when OPTION
    // programming is enabled.
    if (SERIES == 3 && codeP && !ProgramDataPieces(true)) return false;
    if (codeP) {
        int position = 0;
        const uint32_t rom = std::min<uint32_t>(pi.romSize(), kFlashMaxRomSize);
        for (uint32_t sector = 0; sector < 64; ++sector) {
            if (!(map[sector / 8] & (1u << (sector % 8)))) continue;
            for (uint32_t k = 0; k < 32; ++k) {
                const uint32_t address = sector * 1024 + 32 * k;
                // Pieces stop at the capped ROM size. With a ROM of 0x2A00, sector 10 writes its
                // pieces from 0x2800 to 0x29E0 and breaks at 0x2A00; progress then ends short of
                // its range.
                if (address >= rom) break;
                std::span<const uint8_t, 32> piece(&codeImage[address], 32);
                const bool ok = fast ? pack_->ProgramPageEmul(static_cast<uint16_t>(address), piece)
                                     : pack_->IndirectWrite(0, 0, static_cast<uint16_t>(address),
                                                            piece.data(), 32);
                if (!ok) {
                    Fail(Pick(ftext::kWriteCodeFail, langId));
                    return false;
                }
                if (hwndMain != nullptr) hwndMain->SetProgressPos(++position);
            }
        }
    }
    if (pi.Has(pinfo::kProgramVerifyFlags, pinfo::kDataP) && !ProgramDataPieces(false)) {
        return false;
    }
    if (pi.Has(pinfo::kProgramVerifyFlags, pinfo::kOptionP)) {
        if (!ProgramDataPieces(true)) return false;
        return ProgramSerials();
    }
    return true;
}

// Reads the eight bytes little-endian as one 64-bit value, adds or subtracts the step and wraps
// modulo 2^64. {0xFF, 0, ...} plus 1 becomes {0x00, 0x01, ...}.
void CFlashBurner::StepCounter(std::array<uint8_t, 8>& counter, uint16_t step, bool up) {
    uint64_t value = 0;
    for (size_t i = 0; i < 8; ++i) value |= static_cast<uint64_t>(counter[i]) << (8 * i);
    value = up ? value + step : value - step;
    for (size_t i = 0; i < 8; ++i) counter[i] = static_cast<uint8_t>(value >> (8 * i));
}

bool CFlashBurner::ProgramSerials() {
    const CProgramInfo& pi = programInfo;
    const uint8_t flags = pi.serialFlags();
    if (IsWr()) {
        uint8_t result = 0;
        // On WR the programmer gets the low nibble of the serial flags with 0x10 to program and
        // 0x20 to verify, along with both counters and their steps.
        const uint8_t selector = flags & 0x0F;
        if (!pack_->ProgramSnId(selector | 0x10, snCounter, pi.U16(pinfo::kSnStep), idCounter,
                                pi.U16(pinfo::kIdStep), result)) {
            Fail("Program SN/ID Fail!");
            return false;
        }
        if (!pack_->ProgramSnId(selector | 0x20, snCounter, pi.U16(pinfo::kSnStep), idCounter,
                                pi.U16(pinfo::kIdStep), result)) {
            Fail("Verify SN/ID Fail!");
            return false;
        }
    } else {
        // Only an enabled counter is written: a disabled one would overwrite option bytes the
        // project programmed there.
        struct Serial {
            bool enabled;
            const std::array<uint8_t, 8>& counter;
            uint16_t address;
            uint8_t size;
            const char* write;
            const char* read;
            const char* verify;
        };
        // Each size is capped at 8, the length of a counter.
        const Serial serials[2] = {
            {(flags & pinfo::kSnEnable) != 0, snCounter, pi.U16(pinfo::kSnAddress),
             std::min<uint8_t>(pi.U8(pinfo::kSnSize), 8), "Write SN_DATA Fail!",
             "Read SN_DATA Fail!", "Verify SN_DATA Fail!"},
            {(flags & pinfo::kIdEnable) != 0, idCounter, pi.U16(pinfo::kIdAddress),
             std::min<uint8_t>(pi.U8(pinfo::kIdSize), 8), "Write ID_DATA Fail!",
             "Read ID_DATA Fail!", "Verify ID_DATA Fail!"},
        };
        for (const Serial& s : serials) {
            if (s.enabled && !pack_->IndirectWrite(kOptionReg94, kOptionReg95, s.address,
                                                   s.counter.data(), s.size)) {
                Fail(s.write);
                return false;
            }
        }
        // All enabled writes happen first; each one is then read back and compared.
        for (const Serial& s : serials) {
            if (!s.enabled) continue;
            uint8_t back[8] = {};
            if (!pack_->IndirectRead(kOptionReg94, kOptionReg95, s.address, back, s.size)) {
                Fail(s.read);
                return false;
            }
            if (std::memcmp(back, s.counter.data(), s.size) != 0) {
                Fail(s.verify);
                return false;
            }
        }
    }
    // Both counters step after each success, whether enabled or not; the increment-mode flag picks
    // up or down.
    StepCounter(snCounter, pi.U16(pinfo::kSnStep), (flags & pinfo::kSnIncMode) != 0);
    StepCounter(idCounter, pi.U16(pinfo::kIdStep), (flags & pinfo::kIdIncMode) != 0);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Verify.

bool CFlashBurner::VerifyWr() {
    // Mirrors ProgramWr with the verify flags: CODE always, DATA and OPTION by their flags.
    const std::array<uint8_t, 8> map = SectorMap(pinfo::kPvSectorMap);
    uint8_t result = 0;
    if (!pack_->VerifyArea(map, programInfo, fcmd::kAreaCode, result)) {
        Fail("CODE verify fail!");
        return false;
    }
    if (programInfo.Has(pinfo::kProgramVerifyFlags, pinfo::kDataV) &&
        !pack_->VerifyArea(map, programInfo, fcmd::kAreaData, result)) {
        Fail("EEPROM verify fail!");
        return false;
    }
    if (programInfo.Has(pinfo::kProgramVerifyFlags, pinfo::kOptionV) &&
        !pack_->VerifyArea(map, programInfo, fcmd::kAreaOption, result)) {
        Fail("OPTION verify fail!");
        return false;
    }
    return true;
}

bool CFlashBurner::RewriteOptionEmul() {
    // Reads 2 bytes at option offset 0x3E, and a zero first byte ends the call with success.
    // Otherwise it saves the option page, erases the first half (offset 0) and writes the saved
    // page back.
    uint8_t head[2] = {};
    if (!pack_->IndirectRead(kOptionReg94, kOptionReg95, 0x3E, head, 2)) {
        Fail(Pick(ftext::kReadOptionFail, langId));
        return false;
    }
    if (head[0] == 0) return true;
    if (!ReadOptionPage(savedOption_)) return false;
    auto writeReg = [&](uint16_t reg, uint8_t value) {
        if (pack_->MemoryWriteData(reg, value)) return true;
        Failf("MemoryWriteData[0x%04x:0x%02x] Fail!", reg, value);
        return false;
    };
    if (!writeReg(0x94, kEraseModeReg94) || !writeReg(0x95, kEraseModeOn)) return false;
    // From the erase request on the page may be blank, whatever the exchanges after it answer:
    // it is kept until it is back on the chip.
    KeepOption();
    const uint8_t erase = kEraseCommand;
    bool erased = pack_->IndirectWrite(kOptionReg94, kOptionReg95, 0, &erase, 1);
    if (!erased) Fail("Erase OPTION0 Fail!");
    erased = erased && writeReg(0x94, kEraseModeReg94) && writeReg(0x95, 0x00);
    // The erase failure text is taken before RestoreOption, so the restore's exchanges cannot
    // replace it. After a successful restore, errorText becomes that text again, which is empty
    // when the erase passed.
    const std::string failure = erased ? std::string() : errorText;
    if (!RestoreOption()) {
        FailOptionNotRestored(failure);
        return false;
    }
    errorText = failure;
    return erased;
}

bool CFlashBurner::VerifyEmul() {
    CProgramInfo& pi = programInfo;
    if ((SERIES == 0 || SERIES == 1) && !RewriteOptionEmul()) return false;
    // Sent with TCK word 0 before CODE. With SERIES 3 and Special602 it is sent again before DATA,
    // with TCK plus the SWD EEPROM TCK.
    PowerCheckControl(kPowerVerify, 0);

    std::span<const uint8_t> map(&pi.bytes[pinfo::kPvSectorMap], pinfo::kSectorMapSize);
    // The same ROM cap as in ProgramEmul, so verify reads exactly the pieces that programming
    // wrote.
    const uint32_t rom = std::min<uint32_t>(pi.romSize(), kFlashMaxRomSize);
    uint8_t piece[32];
    for (uint32_t sector = 0; sector < 64; ++sector) {
        if (!(map[sector / 8] & (1u << (sector % 8)))) continue;
        for (uint32_t k = 0; k < 32; ++k) {
            const uint32_t address = sector * 1024 + 32 * k;
            if (address >= rom) break;
            if (!pack_->IndirectRead(0, 0, static_cast<uint16_t>(address), piece, 32)) {
                Fail(Pick(ftext::kReadCodeFail, langId));
                return false;
            }
            if (std::memcmp(piece, &codeImage[address], 32) != 0) {
                Fail("CODE Verify Fail!");
                return false;
            }
        }
    }
    if (SERIES == 3 && Special602) {
        PowerCheckControl(kPowerVerify,
                          static_cast<uint16_t>(pi.U8(pinfo::kTck) + pi.U8(pinfo::kSwdEepromTck)));
    }
    std::vector<uint8_t> bytes;
    if (pi.Has(pinfo::kProgramVerifyFlags, pinfo::kDataV)) {
        if (!ReadAreaPieces(pi.IndSfrAddr0Byte(10), pi.IndSfrData0Byte(10), bytes, false)) {
            if (errorText.empty()) Fail(Pick(ftext::kReadEepromFail, langId));
            return false;
        }
        std::vector<bool> covered(bytes.size(), false);
        const uint8_t bits = pi.U8(pinfo::kPvDboFlag);
        const uint32_t size = pi.PvSectorSize(pinfo::kAreaData);
        const uint32_t count = pi.PvSectorNum(pinfo::kAreaData);
        // Only the ranges of set DBO bits are compared: bit b covers size × count bytes, starting
        // at size × b × count.
        for (uint32_t b = 0; b < 8; ++b) {
            if (!(bits & (1u << b))) continue;
            for (uint32_t at = size * b * count; at < size * (b + 1) * count && at < bytes.size();
                 ++at) {
                if (bytes[at] != dataImage[at]) {
                    Failf(Pick(ftext::kVerifyEepromAt, langId), at, dataImage[at], bytes[at]);
                    return false;
                }
            }
        }
    }
    if (pi.Has(pinfo::kProgramVerifyFlags, pinfo::kOptionV)) {
        // Cleared so the emptiness test after a failed read reflects only this read.
        errorText.clear();
        if (!ReadAreaPieces(pi.IndSfrAddr0Byte(14), pi.IndSfrData0Byte(14), bytes, true)) {
            if (errorText.empty()) Fail("Read OPTION fail.");
            return false;
        }
        // The serial number and the ID are written after the option bytes and differ from the
        // image; their whole ranges are left out of the comparison while they are enabled.
        auto inSerial = [&](uint32_t at) {
            const uint8_t flags = pi.serialFlags();
            const uint32_t sn = pi.U16(pinfo::kSnAddress);
            const uint32_t id = pi.U16(pinfo::kIdAddress);
            if (at == sn || at == id) return true;
            if ((flags & pinfo::kSnEnable) && at >= sn && at < sn + pi.U8(pinfo::kSnSize)) {
                return true;
            }
            return (flags & pinfo::kIdEnable) && at >= id && at < id + pi.U8(pinfo::kIdSize);
        };
        const uint8_t bits = pi.U8(pinfo::kPvDboFlag + 2);
        const uint32_t size = pi.PvSectorSize(pinfo::kAreaOption);
        const uint32_t count = pi.PvSectorNum(pinfo::kAreaOption);
        for (uint32_t b = 0; b < 8; ++b) {
            if (!(bits & (1u << b))) continue;
            for (uint32_t at = size * b * count; at < size * (b + 1) * count && at < bytes.size();
                 ++at) {
                if (!inSerial(at) && bytes[at] != optionImage[at]) {
                    Failf("Verify OPTION fail, Address = 0x%04X.", at);
                    return false;
                }
            }
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Public operations and the automatic sequence.

bool CFlashBurner::ConfirmIapEwp() {
    // Only ZF102 and ZF103 with bit 0x10 of option byte 0x88 ask for confirmation. Without a main
    // window the operation is refused, and so is Cancel.
    if ((chipName != "ZF102" && chipName != "ZF103") || !(optionImage[0x88] & 0x10)) return true;
    if (hwndMain == nullptr) return false;
    return hwndMain->MessageBox(Pick(ftext::kIapEwpWarning, langId),
                                Pick(ftext::kIapEwpCaption, langId), MsgButtons::OkCancel,
                                MsgIcon::Warning) == MsgAnswer::Ok;
}

bool CFlashBurner::RunStep(int step) {
    // Step 0 erases, 1 blank-checks, 2 programs, and any other value verifies. On WR a passed step
    // ends the operation with EndOperationWr.
    const bool wr = IsWr();
    bool ok = false;
    switch (step) {
        case 0:
            ok = wr ? EraseWr() : EraseEmul();
            break;
        case 1:
            ok = wr ? BlankCheckWr() : BlankCheckEmul();
            break;
        case 2:
            ok = wr ? ProgramWr() : ProgramEmul();
            break;
        default:
            ok = wr ? VerifyWr() : VerifyEmul();
            break;
    }
    if (ok && wr) pack_->EndOperationWr();
    return ok;
}

bool CFlashBurner::AutoProgramSequence() {
    static constexpr const TextPair* kStepText[4] = {&ftext::kErase, &ftext::kBlank,
                                                     &ftext::kProgram, &ftext::kVerify};
    // Bits 0-3 of the mode flags enable the four steps. On EMUL, after steps 0 and 2, whether they
    // ran or not, the target is released and connected again. On WR the operation is ended once
    // more after the last step.
    if (!EnterOperation()) return false;
    const uint8_t flags = programInfo.modeFlags();
    for (int step = 0; step < 4; ++step) {
        if (flags & (1u << step)) {
            const char* name = Pick(*kStepText[step], langId);
            LogText(true, std::string(Pick(ftext::kStart, langId)) + name + "...");
            if (!RunStep(step)) return false;
            LogText(true, std::string(name) + Pick(ftext::kSuccess, langId));
        }
        if (!IsWr() && (step == 0 || step == 2)) {
            ReleaseTarget();
            Wait(100);
            if (!EnterOnline()) return false;
        }
    }
    if (IsWr()) pack_->EndOperationWr();
    return true;
}

bool CFlashBurner::AutoProgram() {
    errorText.clear();
    // A refused confirmation returns false without logging an error.
    if (!ConfirmIapEwp()) return false;
    if (AutoProgramSequence()) return true;
    LogError();
    return false;
}

bool CFlashBurner::Erase() {
    // Erase, BlankCheck, Program and Verify share one pattern: clear the error text, enter the
    // operation, run one step, and log the error on failure.
    errorText.clear();
    const bool ok = EnterOperation() && RunStep(0);
    if (!ok) LogError();
    return ok;
}

bool CFlashBurner::BlankCheck() {
    errorText.clear();
    const bool ok = EnterOperation() && RunStep(1);
    if (!ok) LogError();
    return ok;
}

bool CFlashBurner::Program() {
    errorText.clear();
    const bool ok = EnterOperation() && RunStep(2);
    if (!ok) LogError();
    return ok;
}

bool CFlashBurner::Verify() {
    errorText.clear();
    const bool ok = EnterOperation() && RunStep(3);
    if (!ok) LogError();
    return ok;
}

}  // namespace qk
