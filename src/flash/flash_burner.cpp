/*
 * Holds the FLASH-family burner's setup, configuration, display and menu-toggle code. The
 * constructor builds a CFlashUsbPack over the link; ownership goes to m_pack and pack_ keeps a
 * plain pointer for family calls. LoadDevice fills the burner from its chip description.
 * ResetConfig clears images, reloads the description, re-derives the ISP firmware tail and burn
 * mode, then refreshes the display. Display and edit paths return early when hwndMain is null, but
 * RefreshDisplay still recomputes checksums first. Menu toggles flip programInfo flag bits and
 * refresh.
 */
#include "flash/flash_burner.h"

#include <cstdarg>
#include <ctime>

#include "burner/log_buffer.h"
#include "flash/flash_checksums.h"
#include "flash/flash_texts.h"

namespace qk {

CFlashBurner::CFlashBurner(const BurnerContext& context)
    : CBurner(context), optionKeeper_(context.profile) {
    family = kFamilyFlash;
    burnMode = kModeRnD;
    auto pack = std::make_unique<CFlashUsbPack>(*link_);
    // The raw pointer is taken before the move, because pack is empty afterwards.
    pack_ = pack.get();
    m_pack = std::move(pack);
}

CFlashBurner::~CFlashBurner() = default;

void CFlashBurner::RegisterFactory() {
    CBurnerFactory::Register(kFamilyFlash, [](const BurnerContext& context) {
        return std::unique_ptr<CBurner>(std::make_unique<CFlashBurner>(context));
    });
}

void CFlashBurner::Failf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The formatted message replaces any earlier errorText rather than appending to it.
    errorText = CLogBuffer::Format(format, args);
    va_end(args);
}

void CFlashBurner::LogError() {
    if (!errorText.empty()) LogText(true, errorText);
}

void CFlashBurner::ShowText(const std::string& text) { LogText(true, text); }

bool CFlashBurner::LoadAppAfterDownload() const {
    return profile_ != nullptr && profile_->GetInt("Settings", "LoadAppAfterDownload", 0) != 0;
}

size_t CFlashBurner::MapBytes() const {
    const uint32_t rom = programInfo.romSize();
    // One map byte covers 8 KiB (one bit per 1 KiB sector), rounded up. For example, a rom of
    // 20000 gives (20000+8191)/8192 = 3 bytes, and 65536 gives 8, capped at kSectorMapSize.
    return std::min<size_t>((rom + 8191) / 8192, pinfo::kSectorMapSize);
}

std::array<uint8_t, 8> CFlashBurner::SectorMap(size_t offset) const {
    // The array starts zeroed, so bytes past MapBytes() stay 0.
    std::array<uint8_t, 8> map{};
    std::copy_n(&programInfo.bytes[offset], MapBytes(), map.begin());
    return map;
}

bool CFlashBurner::CodeAreaFits() {
    const uint32_t rom = programInfo.romSize();
    if (rom <= kFlashMaxRomSize) return true;
    Failf(Pick(ftext::kCodeAreaTooLarge, langId), chipName.c_str(), rom);
    return false;
}

void CFlashBurner::OnDeviceChange(std::vector<PortEntry>&) {}

// ---------------------------------------------------------------------------------------------
// Description, configuration and burn mode.

bool CFlashBurner::LoadDevice(const std::string& descriptionFolder, bool full) {
    // A partial reload passes no folder: the one of the last full load stays.
    if (!descriptionFolder.empty()) descriptionFolder_ = descriptionFolder;
    // Description messages go to the log with the same flag as errors.
    const MessageSink log = [this](const std::string& text) { LogText(true, text); };
    if (!OpenFlashDescription(iniFile, descriptionFolder_, chipName, log)) {
        // Nothing of an earlier description may leak into this chip's defaults.
        if (!IsSafeChipName(chipName)) iniFile.OpenText(std::string());
    }
    FlashLoadRequest request{chipName, burnMode, full, log};
    // The description's contents are loaded into this burner's own state.
    LoadFlashDescription(iniFile, request, *this, *this);
    // This runs after every load, whether or not the open succeeded.
    iniFile.DeleteDecipheredFile();
    // codeSize is re-derived from romSize after each load.
    codeSize = static_cast<int32_t>(programInfo.romSize());
    return true;
}

void CFlashBurner::ApplyIspProtectionDefaults() {
    qk::ApplyIspProtectionDefaults(*this, chipName, *this);
}

bool CFlashBurner::SelectEraseScope() {
    qk::SelectEraseScope(iniFile, *this, programInfo);
    return true;
}

bool CFlashBurner::ResetConfig(bool clearAll) {
    if (clearAll) {
        programInfo.Clear();
        optionImage.fill(0);
        std::fill(codeImage.begin(), codeImage.end(), 0);
        dataImage.fill(0);
        limitBlock.fill(0);
        projectPassword.fill(0);
    }
    // settingsBlock is cleared even on a partial reset, so the ISP firmware tail must be rebuilt
    // afterwards.
    settingsBlock.fill(0);
    LoadDevice(std::string(), clearAll);
    // This must follow the settingsBlock clear, or the five tail bytes would stay zero while the
    // ISP firmware flag is set.
    SyncIspFirmwareSettings();
    // Without data work the EEPROM image is cleared even on a partial reset.
    if (!programInfo.HasDataWork()) dataImage.fill(0);

    const bool jtag = JTAG_OR_SWD;
    // Production writes kMode directly (0 for JTAG/SWD, 2 for ISP_V02). RnD and Isp go through
    // SetBurnMode with reload 0, which cannot call back into ResetConfig. A mode the chip lacks
    // falls over to the other one: RnD on an ISP_V02-only part becomes Isp, and Isp on a JTAG-only
    // part becomes RnD.
    switch (burnMode) {
        case kModeProduction:
            if (jtag) {
                programInfo.SetU8(pinfo::kMode, 0);
            } else if (ISP_V02) {
                programInfo.SetU8(pinfo::kMode, 2);
            }
            break;
        case kModeRnD:
            if (jtag) {
                SetBurnMode(kModeRnD, 0);
            } else if (ISP_V02) {
                SetBurnMode(kModeIsp, 0);
            }
            break;
        case kModeIsp:
            if (ISP_V02) {
                SetBurnMode(kModeIsp, 0);
            } else if (jtag) {
                SetBurnMode(kModeRnD, 0);
            }
            break;
        default:
            break;
    }

    // Both sizes are capped at 8, so at most 8 bytes are copied into each counter.
    const uint8_t snSize = std::min<uint8_t>(programInfo.U8(pinfo::kSnSize), 8);
    const uint8_t idSize = std::min<uint8_t>(programInfo.U8(pinfo::kIdSize), 8);
    std::copy_n(&programInfo.bytes[pinfo::kSnValue], snSize, snCounter.begin());
    std::copy_n(&programInfo.bytes[pinfo::kIdValue], idSize, idCounter.begin());
    // The CRC lines in the log are rewritten only on a full reset.
    if (clearAll) UpdateCrcInfo();
    ShowCode();
    RefreshDisplay();
    return true;
}

bool CFlashBurner::SetBurnMode(int32_t mode, int32_t reload) {
    // Modes outside Production…Service are rejected without any change.
    if (mode < kModeProduction || mode > kModeService) return false;
    burnMode = mode;
    // The chosen mode is stored in the profile before any reload.
    if (profile_ != nullptr) profile_->SetInt("Settings", "Mode", mode);
    if (mode == kModeRnD) {
        // With reload, leaving a nonzero kMode triggers a full reset first. That reset calls
        // SetBurnMode with reload 0, so the two do not recurse.
        if (reload && programInfo.U8(pinfo::kMode) != 0) ResetConfig(true);
        programInfo.SetU8(pinfo::kMode, 0);
    } else if (mode == kModeIsp && reload) {
        if (programInfo.U8(pinfo::kMode) == 0) ResetConfig(true);
        if (hwndMain != nullptr) {
            hwndMain->EnableControl(ctl::kProgram, false);
            hwndMain->EnableControl(ctl::kRead, false);
        }
        programInfo.SetU8(pinfo::kMode, 2);
    }
    return true;
}

void CFlashBurner::RebuildProgramMap() {
    uint8_t* map = &programInfo.bytes[pinfo::kPvSectorMap];
    if (SERIES == 3) {
        // For series 3 the map holds four little-endian PVFlagValue words instead of sector bits.
        for (size_t i = 0; i < 4; ++i) {
            WriteLe16(map + 2 * i, static_cast<uint16_t>(PVFlagValue[i]));
        }
        return;
    }
    std::fill_n(map, pinfo::kSectorMapSize, 0);
    const uint32_t rom = std::min<uint32_t>(programInfo.romSize(), kFlashMaxRomSize);
    // Each 1 KiB sector that holds a nonzero byte sets bit sector%8 of byte sector/8. For example,
    // sector 10 sets 0x04 in map[1].
    for (uint32_t sector = 0; sector * 1024 < rom; ++sector) {
        const auto begin = codeImage.begin() + sector * 1024;
        if (std::any_of(begin, begin + 1024, [](uint8_t b) { return b != 0; })) {
            map[sector / 8] |= static_cast<uint8_t>(1u << (sector % 8));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Checksums and display.

void CFlashBurner::UpdateChecksums() {
    // The current time reaches the checksum code, which stamps the project identity with it when
    // the parameter block changes.
    qk::UpdateChecksums(*this, chipName, *this, static_cast<uint32_t>(std::time(nullptr)));
}

void CFlashBurner::RefreshDisplay() {
    // Checksums are recomputed even without a window, so headless callers still get fresh CRC
    // fields.
    UpdateChecksums();
    if (hwndMain == nullptr) return;
    hwndMain->ClearInfoList();
    for (const auto& [name, value] : InfoRows(*this, *this)) hwndMain->AddInfoRow(name, value);
    hwndMain->SetStatusPane(2, CommunicationModeText(programInfo.commType(), langId));
    hwndMain->SetStatusPane(3, SupplyText(programInfo.powerSelect(), langId));
}

void CFlashBurner::SetupMainWindow() {
    if (hwndMain != nullptr) {
        for (int id : {ctl::kDisplayAddress, ctl::kDisplaySize, ctl::kDataWidth}) {
            hwndMain->SetControlText(id, std::string());
            hwndMain->EnableControl(id, false);
        }
    }
    RefreshDisplay();
}

void CFlashBurner::UpdateCrcInfo() {
    LogText(false, "CLEAR");
    for (const std::string& line : CrcInfoLines(*this, *this)) LogText(false, line);
}

void CFlashBurner::ShowCode() {
    if (hwndMain == nullptr) return;
    const uint32_t rom = std::min<uint32_t>(programInfo.romSize(), kFlashCodeImageSize);
    std::string text;
    // Code is shown only when the rom exceeds 128 bytes.
    if (rom > 128) text = HexView({codeImage.data(), rom});
    // The CRLF separator is added only when code text precedes the EEPROM section.
    if (hasData) text += (text.empty() ? "" : "\r\n") + HexSection("EEPROM", dataImage);
    hwndMain->SetMemoryText(text);
    hwndMain->SetMemoryHeader(HexViewHeader());
}

void CFlashBurner::EditCode(int dataWidth) {
    if (hwndMain == nullptr) return;
    const uint32_t rom = std::min<uint32_t>(programInfo.romSize(), kFlashCodeImageSize);
    std::vector<uint8_t> data(codeImage.begin(), codeImage.begin() + rom);
    if (!hwndMain->EditData(data, dataWidth)) return;
    // At most rom bytes are copied back, then the program map is rebuilt, because edits change
    // which sectors hold nonzero bytes.
    std::copy_n(data.begin(), std::min<size_t>(data.size(), rom), codeImage.begin());
    RebuildProgramMap();
    ShowCode();
    RefreshDisplay();
}

void CFlashBurner::EditEeprom() {
    if (hwndMain == nullptr) return;
    std::vector<uint8_t> data(dataImage.begin(), dataImage.end());
    if (!hwndMain->EditData(data, 16)) return;
    std::copy_n(data.begin(), std::min(data.size(), dataImage.size()), dataImage.begin());
    RefreshDisplay();
    // After the edit the memory view shows only the EEPROM dump, not the code.
    hwndMain->SetMemoryText(HexView(dataImage));
    UpdateCrcInfo();
}

// ---------------------------------------------------------------------------------------------
// Menu toggles.

void CFlashBurner::ToggleIspFirmware() {
    programInfo.SetBits(pinfo::kModeFlags, pinfo::kIspFirmware,
                        !programInfo.Has(pinfo::kModeFlags, pinfo::kIspFirmware));
    SyncIspFirmwareSettings();
    RefreshDisplay();
}

void CFlashBurner::SyncIspFirmwareSettings() {
    // The probe's download then stores the ISP firmware: the code image closed by the chip's ISP
    // identity (series and name words) and a nonzero marker in its last byte.
    uint8_t* tail = &settingsBlock[settings::kIspFirmwareTail];
    if (!programInfo.Has(pinfo::kModeFlags, pinfo::kIspFirmware)) {
        // The tail layout is series (LE16), name (LE16), then marker 1; all five bytes are cleared
        // when the flag is off.
        std::fill_n(tail, 5, 0);
        return;
    }
    WriteLe16(tail, programInfo.U16(pinfo::kIspSeries));
    WriteLe16(tail + 2, programInfo.U16(pinfo::kIspName));
    tail[4] = 1;
}

int CFlashBurner::GetClearState() const {
    // Returns 0 when clearing is off, 1 for the password clear only, and 2 when the ISP clear is
    // also set.
    if (!programInfo.Has(pinfo::kModeFlags, pinfo::kClearChoice)) return 0;
    return 1 + (programInfo.Has(pinfo::kCpuFlags, pinfo::kCpuClearIsp) ? 1 : 0);
}

void CFlashBurner::ToggleClearPassword() {
    // State 1 turns clearing off, while states 0 and 2 both become 1, because the ISP bit is
    // always dropped.
    programInfo.SetBits(pinfo::kModeFlags, pinfo::kClearChoice, GetClearState() != 1);
    programInfo.SetBits(pinfo::kCpuFlags, pinfo::kCpuClearIsp, false);
    RefreshDisplay();
}

void CFlashBurner::ToggleClearIsp() {
    // State 2 turns both bits off; any other state turns both on.
    const bool on = GetClearState() != 2;
    programInfo.SetBits(pinfo::kModeFlags, pinfo::kClearChoice, on);
    programInfo.SetBits(pinfo::kCpuFlags, pinfo::kCpuClearIsp, on);
    RefreshDisplay();
}

// ---------------------------------------------------------------------------------------------
// Worker hooks.

void CFlashBurner::EndOperation(bool result, bool automatic) {
    lastResult = result;
    LeaveAfterOperation(automatic);
}

bool CFlashBurner::TakeReadProtectNotice() {
    // This is a read-and-clear, so each notice is reported once.
    const bool notice = readProtectNotice;
    readProtectNotice = false;
    return notice;
}

bool CFlashBurner::CheckStoredProject() {
    // lastResult is reset on entry and is not set to true here.
    lastResult = false;
    // Checksums are recomputed first, so the programInfo CRC compared below matches the current
    // images.
    UpdateChecksums();
    uint8_t stored[4] = {};
    if (!pack_->StorageRead(0x181B2, stored, 4)) {
        Fail(Pick(ftext::kReadInfoFail, langId));
        return false;
    }
    // The first two stored bytes, read little-endian, are compared with kProgramInfoCrc; any
    // mismatch triggers a new download.
    if (ReadLe16(stored) != programInfo.U16(pinfo::kProgramInfoCrc)) {
        // errorText is cleared so that any message left afterwards comes from Download.
        errorText.clear();
        if (!Download()) return false;
    }
    Wait(100);
    return true;
}

}  // namespace qk
