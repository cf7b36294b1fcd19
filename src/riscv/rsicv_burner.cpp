/*
 * Implements the RISC-V burner on top of the ARM burner: the connection over the probe or a serial
 * port, the chip description, the support images, code loading and the checksums shown in the
 * information list. LoadDevice fills the region table and record fields from the description,
 * reads the support images and, when asked, applies region defaults. The chip record is the shared
 * state: code, boot-loader and test-image sizes written by the loaders are read later by
 * ComputeChecksums. ComputeChecksums chains the CRCs of the code, the option image and the record.
 */
#include "riscv/rsicv_burner.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "arm/arm_description.h"
#include "burner/log_buffer.h"
#include "burner/serial_ports.h"
#include "formats/bin_file.h"
#include "formats/code_file.h"
#include "formats/crc16.h"
#include "riscv/rsicv_texts.h"

namespace qk {

namespace {

// One layout-block CRC covers each page of this size, and the 1k code size and the test-image
// sizes round up to it.
constexpr uint32_t kPage = 1024;
// The stored boot-loader size rounds up to this unit.
constexpr uint32_t kBootLoaderUnit = 64;

uint32_t RoundUp(uint32_t value, uint32_t unit) { return (value + unit - 1) / unit * unit; }

// Formats at least four uppercase hexadecimal digits: 0x1A2B gives "0x1A2B" and 0x12345 gives
// "0x12345".
std::string Hex4(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

}  // namespace

// The base receives a RISC-V pack built on the same link; pack_ keeps a typed pointer to it, and
// waits inside the pack go through this burner's Wait.
CRsicvBurner::CRsicvBurner(const BurnerContext& context)
    : CArmBurner(context, std::make_unique<CRsicvUsbPack>(*context.link)) {
    family = kFamilyRsicv;
    configFamily = kFamilyRsicv;
    readKeyPrefix_ = "Rsicv";
    codeSize = static_cast<int32_t>(kRsicvCodeSize);
    pack_ = static_cast<CRsicvUsbPack*>(&ArmPack());
    pack_->SetWait([this](uint32_t ms) { Wait(ms); });
}

CRsicvBurner::~CRsicvBurner() = default;

void CRsicvBurner::RegisterFactory() {
    CBurnerFactory::Register(kFamilyRsicv, [](const BurnerContext& context) {
        return std::unique_ptr<CBurner>(std::make_unique<CRsicvBurner>(context));
    });
}

// ---------------------------------------------------------------------------------------------
// Connection: the probe over HID, or serial mode.

void CRsicvBurner::OnDeviceChange(std::vector<PortEntry>& ports) {
    // Serial mode is on only when AddSerialPorts grew the list by at least one entry.
    const size_t before = ports.size();
    AddSerialPorts(ports);
    // Serial ports behind the instruments leave the list in serial mode; the connect before
    // each operation decides again from the entry that is selected then.
    pack_->SetSerialMode(ports.size() > before);
}

bool CRsicvBurner::CheckConnection(const std::function<bool()>& routine) {
    const std::string path = DevicePath();
    // Only an EMUL device whose selected path is a serial path uses serial mode. Every other case
    // goes through the ARM probe check with the routine.
    const bool serial = deviceKind == "EMUL" && IsSerialDevicePath(path);
    pack_->SetSerialMode(serial);
    if (serial) {
        // Nothing is opened here: the chip commands open the port at their baud rate.
        pack_->SetComDevice(path);
        return true;
    }
    return CArmBurner::CheckConnection(routine);
}

// Serial mode has no probe to bring online, so it reports online at once.
bool CRsicvBurner::GoOnline() { return pack_->SerialMode() || pack_->OnLine(); }

bool CRsicvBurner::Disconnect() {
    // Serial mode only closes the port and pauses, and it skips the base disconnect.
    if (pack_->SerialMode()) {
        pack_->CloseCom();
        Wait(500);
        return true;
    }
    return CBurner::Disconnect();
}

bool CRsicvBurner::FinishDownload() {
    HidReport payload{};
    payload[0] = 0xE8;
    // Success needs the send, a reply within 4 s and an OK status in the reply's first byte.
    HidReport reply{};
    return pack_->SendReport(payload, 1000) && pack_->ReceiveReport(reply, 4000) &&
           reply[0] == kStatusOk;
}

// ---------------------------------------------------------------------------------------------
// Description, support images and state.

const RsicvRegion& CRsicvBurner::RegionOf(uint8_t code) const {
    // Any other code, including the no-default value 99, falls back to the RAM region.
    if (code == rrec::kRegionOtp) return otp;
    if (code == rrec::kRegionFlash) return flash;
    return ram;
}

bool CRsicvBurner::Encrypted() const {
    // The encrypt flag counts only when the FLASH region is selected.
    return Region() == rrec::kRegionFlash && chipRecord[rrec::kEncrypt] != 0;
}

// Clears the record, tables and blocks to zero and the images to 0xFF. It also forgets which boot
// loader the buffer holds, so ChosenBootLoaderLoaded fails until one is loaded again.
void CRsicvBurner::ClearBuffers() {
    configured = false;
    limitStamp.fill(0);
    chipRecord.fill(0);
    downloadIdTable.fill(0);
    downloadCountTable.fill(0);
    optionImage.fill(0);
    configBlock.fill(0);
    // Only the part of the layout block that RISC-V uses is cleared.
    std::fill_n(layoutBlock.begin(), kRsicvLayoutSize, 0);
    pageCrcTable.fill(0);
    std::fill(codeImage.begin(), codeImage.end(), 0xFF);
    std::fill(readBackImage.begin(), readBackImage.end(), 0xFF);
    for (auto* image : {&testA, &testB, &testC}) std::fill(image->begin(), image->end(), 0xFF);
    bootLoader.fill(0xFF);
    bootLoaderKind_ = rrec::kBootNone;
}

bool CRsicvBurner::LoadDevice(const std::string& descriptionFolder, bool readVdd) {
    descriptionRoot_ = descriptionFolder;
    SetChipName(chipName);
    OpenArmDescription(iniFile, descriptionRoot_, GetChipName(), "RSICV");
    auto u32 = [this](const char* section, const char* key, uint32_t fallback) {
        return static_cast<uint32_t>(iniFile.GetInt(section, key, static_cast<int32_t>(fallback)));
    };
    chipRecord[rrec::kCpId] = static_cast<uint8_t>(u32("MCU", "CP_ID", 0));
    PutLe32(chipRecord, rrec::kCpIdAddress, u32("MCU", "CP_ID_ADDR", kRsicvDefaultCpIdAddress));
    // A missing SIZE key leaves the region size at 0. UpdateView and DefaultReadSize treat 0 as
    // "no size given".
    for (auto [section, region] : {std::pair{"FLASH", &flash}, {"OTP", &otp}, {"RAM", &ram}}) {
        region->size = u32(section, "SIZE", 0);
        region->base = u32(section, "ARR", 0);
        region->valid = u32(section, "Valid", 1) != 0;
    }
    // The value 99 means no default; ApplyRegionDefaults only applies codes 0 to 2.
    defaultRegion = static_cast<uint8_t>(u32("MCU", "Default", rrec::kNoDefaultRegion));
    PutLe32(chipRecord, rrec::kBootAddress, u32("ARR", "BOOTLOADER", 0));
    chipRecord[rrec::kReconnect] = static_cast<uint8_t>(u32("SPECIAL", "Retain_the_power_off", 0));
    verifyType = iniFile.GetInt("VERIFY", "TYPE", 0);
    bootLoaderType = iniFile.GetInt("BOOTLOADER", "TYPE", 0);
    testFileName = iniFile.GetString("24GTEST", "file", "24g_test_0x20000000");
    SetRomSize(kRsicvCodeSize);
    LoadSupportImages();
    // Region and step defaults go over the record only when readVdd is set; the function returns
    // true in every case.
    if (readVdd) ApplyRegionDefaults();
    return true;
}

void CRsicvBurner::ApplyRegionDefaults() {
    // Turns on erase, program and verify and keeps the other step bits.
    chipRecord[rrec::kSteps] |= rrec::kStepErase | rrec::kStepProgram | rrec::kStepVerify;
    auto set = [this](uint8_t code) {
        // Indexed by region code: 0 RAM, 1 FLASH, 2 OTP.
        static constexpr uint32_t kAddress[] = {kRsicvRamBase, kRsicvFlashBase, kRsicvOtpBase};
        chipRecord[rrec::kRegion] = code;
        PutLe32(chipRecord, rrec::kProgramAddress, kAddress[code]);
    };
    // The first valid region in the order OTP, FLASH, RAM is chosen, and a description default of
    // 0 to 2 then overrides it even when that region is invalid. For example, Default=0 with OTP
    // valid selects RAM at 0x20000000. When no region is valid and no default is given, the region
    // is left untouched.
    if (otp.valid) {
        set(rrec::kRegionOtp);
    } else if (flash.valid) {
        set(rrec::kRegionFlash);
    } else if (ram.valid) {
        set(rrec::kRegionRam);
    }
    if (defaultRegion <= rrec::kRegionOtp) set(defaultRegion);
    // The erase and start addresses are the flash base with one erase unit, whatever region is
    // selected.
    PutLe32(chipRecord, rrec::kEraseAddress, kRsicvFlashBase);
    PutLe32(chipRecord, rrec::kStartAddress, kRsicvFlashBase);
    PutLe16(chipRecord, rrec::kEraseCount, 1);
}

uint32_t CRsicvBurner::ReadSupportFile(const std::string& relative, std::vector<uint8_t>& buffer,
                                       const char* tag) {
    // The buffer is filled first, so after a failed or short read it holds 0xFF past the data.
    std::fill(buffer.begin(), buffer.end(), 0xFF);
    const std::filesystem::path path =
        std::filesystem::path(descriptionRoot_) / "RSICV" / "Burnfiles" / relative;
    std::error_code ec;
    const uintmax_t fileSize = std::filesystem::file_size(path, ec);
    // A file whose size cannot be read counts as unusable and yields 0.
    std::unique_ptr<CPFile> file = ec ? nullptr : MakeCodeFile(path.string());
    if (!file) return 0;
    uint32_t length = 0;
    std::vector<uint8_t> whole(kRsicvCodeSize, 0xFF);
    // A binary larger than a test image is not read; only its size, capped to 32 bits, is kept so
    // the check below rejects it. Other files are read into a code-sized scratch buffer at the RAM
    // base.
    if (dynamic_cast<CBinFile*>(file.get()) != nullptr && fileSize > kRsicvTestImageSize) {
        length = static_cast<uint32_t>(std::min<uintmax_t>(fileSize, UINT32_MAX));
    } else {
        file->capacity = kRsicvCodeSize;
        length = file->Read(whole.data(), path.string(), true, kRsicvRamBase);
    }
    // An oversized file returns 0 and leaves `buffer` all 0xFF; it is logged only when a tag is
    // given.
    if (length > kRsicvTestImageSize) {
        if (tag != nullptr) {
            LogText(true, CLogBuffer::FormatArgs(Pick(rvtext::kSupportTooLarge, langId), tag,
                                                 kRsicvTestImageSize));
        }
        return 0;
    }
    // At this point `length` is at most the test-image size, which is the size of each buffer the
    // callers pass.
    std::copy_n(whole.begin(), length, buffer.begin());
    return length;
}

void CRsicvBurner::LoadSupportImages() {
    // Buffer A keeps the checksum program the verify step runs; the 2.4 GHz test image goes to
    // buffer C only, the one the 2.4 GHz test takes it from.
    const std::string model = GetChipName();
    // Verify type 0 fills A, choosing the file by model, and stores the exact size. Type 1 fills B
    // and stores its size rounded up to a page, so 5000 bytes becomes 5120. Any other type loads
    // neither and leaves both sizes unchanged.
    if (verifyType == 0) {
        const bool zd101 = model == "ZR401" || model == "ZR402";
        const uint32_t size = ReadSupportFile(
            zd101 ? "ZD101_Checksum_0x20000000.bin" : "Checksum_0x20000000.bin", testA, nullptr);
        PutLe32(chipRecord, rrec::kTestASize, size);
    } else if (verifyType == 1) {
        const uint32_t size =
            ReadSupportFile("ZD102_Checksum_0x20000000.bin", testB, "ZD102_Checksum");
        PutLe32(chipRecord, rrec::kTestBSize, RoundUp(size, kPage));
    }
    if (IsArmDescriptionName(testFileName)) {
        const uint32_t size = ReadSupportFile(testFileName + ".bin", testC, "24g_test");
        PutLe32(chipRecord, rrec::kTestCSize, RoundUp(size, kPage));
    }
}

bool CRsicvBurner::LoadBootLoader() {
    // A file that cannot be used leaves the boot loader loaded before (from its file or a
    // project) and its size in place: clearing them would write zeros to the chip instead.
    const uint8_t choice = chipRecord[rrec::kBootChoice];
    // When no FLASH or OTP boot loader is chosen, there is nothing to load and the call counts as
    // success.
    if (choice != rrec::kBootFlash && choice != rrec::kBootOtp) return true;
    const std::string relative = choice == rrec::kBootOtp ? "otp/QK_bootloader.bin"
                                 : bootLoaderType == 1    ? "flash/bootloader_0x1F803F80.bin"
                                                          : "flash/Flash_bootloader.bin";
    const std::filesystem::path path =
        std::filesystem::path(descriptionRoot_) / "RSICV" / "Burnfiles" / relative;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        if (hwndMain != nullptr) {
            hwndMain->MessageBox(Pick(rvtext::kBootLoaderMissing, langId), "", MsgButtons::Ok,
                                 MsgIcon::Warning);
        }
        return false;
    }
    std::vector<uint8_t> image(kRsicvTestImageSize, 0xFF);
    const uint32_t size = ReadSupportFile(relative, image, nullptr);
    // A file of 513 bytes up to the test-image size passes ReadSupportFile but is rejected here
    // without a message.
    if (size == 0 || size > kRsicvBootLoaderSize) return false;
    // The whole 512 bytes are copied, so bytes past the file come across as 0xFF from the scratch
    // fill.
    std::copy_n(image.begin(), kRsicvBootLoaderSize, bootLoader.begin());
    // The stored size rounds up to the unit: a 300-byte file gives 320.
    PutLe32(chipRecord, rrec::kBootSize, RoundUp(size, kBootLoaderUnit));
    bootLoaderKind_ = choice;
    return true;
}

// Passes when no boot loader is chosen, or when the buffer holds the chosen kind with a nonzero
// size. Switching the choice after a load fails until the new kind is loaded.
bool CRsicvBurner::ChosenBootLoaderLoaded() {
    const uint8_t choice = chipRecord[rrec::kBootChoice];
    if (choice == rrec::kBootNone ||
        (choice == bootLoaderKind_ && Le32(chipRecord, rrec::kBootSize) != 0)) {
        return true;
    }
    Fail(rvtext::kBootLoaderNotLoaded);
    return false;
}

bool CRsicvBurner::ResetConfig(bool /*clearAll*/) {
    // Reloads the description from the folder LoadDevice remembered, with defaults applied, and
    // drops the burn-file list.
    ClearBuffers();
    LoadDevice(descriptionRoot_, true);
    configBlock[kArmConfigFamily] = kFamilyRsicv;
    burnFiles.clear();
    RefreshDisplay();
    return true;
}

bool CRsicvBurner::SetBurnMode(int32_t mode, int32_t /*reload*/) {
    // Any other mode is rejected and leaves burnMode unchanged; an accepted mode is saved to the
    // profile when one exists.
    if (mode != kModeProduction && mode != kModeRnD) return false;
    burnMode = mode;
    if (profile_ != nullptr) profile_->SetInt("Settings", "Mode", mode);
    return true;
}

LoadResult CRsicvBurner::LoadCode(const std::string& path) {
    std::unique_ptr<CPFile> file = MakeCodeFile(path);
    if (!file) return LoadResult::Failed;
    std::error_code ec;
    const uintmax_t fileSize = std::filesystem::file_size(path, ec);
    // An oversized binary is rejected from its file size before any read.
    if (dynamic_cast<CBinFile*>(file.get()) != nullptr && !ec && fileSize > kRsicvCodeSize) {
        LogText(true, Pick(rvtext::kFileTooLarge, langId));
        return LoadResult::Failed;
    }
    std::vector<uint8_t> buffer(kRsicvCodeSize, 0xFF);
    file->capacity = kRsicvCodeSize;
    const uint32_t length = ReadCodeFile(*file, buffer.data(), path, true, ProgramAddress());
    if (length > kRsicvCodeSize) {
        LogText(true, Pick(rvtext::kFileTooLarge, langId));
        return LoadResult::Failed;
    }
    if (length == 0) return LoadResult::Failed;
    // The sizes come from this file alone and replace earlier ones: 1100 bytes gives 1120 and
    // 2048.
    PutLe32(chipRecord, rrec::kCodeSize32, RoundUp(length, 32));
    PutLe32(chipRecord, rrec::kCodeSize1k, RoundUp(length, kPage));
    // The full buffer is copied, so the whole image is replaced and holds 0xFF past the file.
    std::copy(buffer.begin(), buffer.end(), codeImage.begin());
    return LoadResult::Loaded;
}

// ---------------------------------------------------------------------------------------------
// Checksums and the display.

void CRsicvBurner::ComputeChecksums(bool stamp) {
    // The record's code CRC covers the 32-rounded size, while the displayed codeCrc covers the
    // 1k-rounded size. Both sizes are capped at the image size.
    const uint32_t code32 = std::min(CodeSize32(), kRsicvCodeSize);
    PutLe16(chipRecord, rrec::kCodeCrc, Crc16Xmodem(codeImage.data(), code32));
    codeCrc = Crc16Xmodem(codeImage.data(), std::min(CodeSize1k(), kRsicvCodeSize));
    // Every page of the full image gets a 2-byte CRC: 1024 pages fill 2048 bytes, within the 3584
    // bytes RISC-V uses.
    for (uint32_t p = 0; p < kRsicvCodeSize / kPage; ++p) {
        PutLe16(layoutBlock, 2 * p, Crc16Xmodem(codeImage.data() + p * kPage, kPage));
    }
    // mcuCrc is computed over the option image with codeCrc passed in, and arxCrc over the record
    // with mcuCrc passed in.
    mcuCrc = Crc16Xmodem(optionImage, codeCrc);
    const uint32_t bootSize = std::min<uint32_t>(Le32(chipRecord, rrec::kBootSize),
                                                 kRsicvBootLoaderSize);
    PutLe16(chipRecord, rrec::kBootCrc, Crc16Xmodem(bootLoader.data(), bootSize));
    // One CRC per started KB of test buffer A: a size of 5000 gives 5 CRCs. The cap allows at most
    // 16 CRCs, ending at record byte 180, before the B size field.
    const uint32_t testPages =
        RoundUp(std::min(Le32(chipRecord, rrec::kTestASize), kRsicvTestImageSize), kPage) / kPage;
    for (uint32_t k = 0; k < testPages; ++k) {
        PutLe16(chipRecord, rrec::kTestACrcs + 2 * k, Crc16Xmodem(testA.data() + k * kPage, kPage));
    }
    // The CRC field is zeroed before hashing so the stored value does not feed into itself. The
    // old value is handed to RenewLimitedIdentity.
    const uint16_t previous = Le16(chipRecord, rrec::kRecordCrc);
    PutLe16(chipRecord, rrec::kRecordCrc, 0);
    arxCrc = Crc16Xmodem(chipRecord, mcuCrc);
    PutLe16(chipRecord, rrec::kRecordCrc, arxCrc);
    if (stamp) RenewLimitedIdentity(previous);
    if (hwndMain == nullptr) return;
    hwndMain->ClearInfoList();
    hwndMain->AddInfoRow("CODE CRC", Hex4(codeCrc));
    hwndMain->AddInfoRow("MCU CRC", Hex4(mcuCrc));
    hwndMain->AddInfoRow("RVX CRC", Hex4(arxCrc));
}

void CRsicvBurner::UpdateView(bool stamp) {
    // The region's own size where the description gives one, at most 256 KiB.
    const uint32_t regionSize = RegionOf(Region()).size;
    // A region size of 0 shows 256 KiB, 0x4000 shows 0x4000, and 1 MiB is cut to 256 KiB.
    const uint32_t shown = std::min(regionSize != 0 ? regionSize : kRsicvViewLimit, kRsicvViewLimit);
    ShowMemory(codeImage.data(), shown, ProgramAddress());
    ComputeChecksums(stamp);
    if (hwndMain == nullptr) return;
    static constexpr const char* kRegionNames[] = {"RAM", "FLASH", "OTP"};
    // An unknown region code leaves the region pane blank.
    hwndMain->SetStatusPane(2, Region() <= rrec::kRegionOtp ? kRegionNames[Region()] : "");
    hwndMain->SetStatusPane(3, CLogBuffer::FormatArgs(Pick(rvtext::kProgramAddressPane, langId),
                                                      ProgramAddress()));
}

}  // namespace qk
