/*
 * Drives one family of multi-time-programmable chips on top of the shared burner base: it clears
 * and shows the in-memory images (CODE, eeprom, HEAD, mtpParam, the option tables), loads a file
 * into either the EEPROM or chosen regions of CODE, writes those images to the programmer, and
 * reads a chip back to show its contents and checksums. The `view` field, set by LoadCode and
 * EditEeprom, decides what RefreshDisplay shows. WriteProjectImage writes the sections in a fixed
 * order and stops at the first failure. ReadChip must load the CIF, send the feature block and
 * power on before any read, and stores its results only after power-off succeeds.
 */
#include "otp/mtp_burner.h"

#include <algorithm>
#include <cstdarg>

#include "burner/log_buffer.h"
#include "formats/crc16.h"
#include "otp/otp_checksums.h"
#include "otp/otp_texts.h"

namespace qk {
namespace {

// Passed to ProgramOnProbe in AutoProgram.
constexpr int kMtpResultReads = 15;
constexpr int kMtpProgressExtra = 4524;
constexpr uint32_t kBlock = 1024;  // words per region block of the code chooser
// 64 regions of kBlock words at 2 bytes each make 64 * 1024 * 2 = 131072 bytes, exactly
// kFileImage, so every region LoadCode copies lies inside the file buffer.
constexpr size_t kRegions = 8 * 8;
constexpr size_t kFileImage = 0x20000;
constexpr uint32_t kReadDataMs = 1000;

// The format attribute lets the compiler check the arguments against the format string, as with
// printf.
std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = CLogBuffer::Format(format, args);
    va_end(args);
    return text;
}

}  // namespace

// The raw pack_ is taken before the move, since `pack` is empty afterwards; it stays valid while
// m_pack owns the object.
CMtpBurner::CMtpBurner(const BurnerContext& context) : COtpBurner(context) {
    family = kFamilyMtp;
    isMtp = true;
    auto pack = std::make_unique<COtpMtpUsbPack>(*link_);
    pack_ = pack.get();
    m_pack = std::move(pack);
}

void CMtpBurner::RegisterFactory() {
    CBurnerFactory::Register(kFamilyMtp, [](const BurnerContext& context) {
        return std::unique_ptr<CBurner>(std::make_unique<CMtpBurner>(context));
    });
}

bool CMtpBurner::HasUserEeprom() const {
    // The same test is repeated in ReadChip to decide whether the read-back text gets an EEPROM
    // part.
    return MtpEepromBytes(*this, *this) != 0 && chipName.find("ZA101") == std::string::npos;
}

// The argument is ignored and the reset always succeeds; every image is zeroed before LoadDevice
// runs with an empty name.
bool CMtpBurner::ResetConfig(bool) {
    eeprom.fill(0);
    rowBitmaps.fill(0);
    std::fill(CODE.begin(), CODE.end(), 0);
    configTable.fill(0);
    externFlash.fill(0);
    HEAD.fill(0);
    RolCode.fill(0);
    optionAddr.fill(0);
    LoadDevice(std::string(), true);
    // Cleared after LoadDevice, so these four mtpParam bytes end at zero whatever it loads.
    for (size_t at : {mparam::kSerialStart, mparam::kSerialStart + 1, mparam::kCrcAddress,
                      mparam::kCrcAddress + 1}) {
        mtpParam[at] = 0;
    }
    view = MtpView::Combined;
    RefreshDisplay();
    return true;
}

// Prints 16 bytes per line with CRLF between lines and none at the end; a size of 0 gives an empty
// string. On iszc101 each byte pair is shown high byte first as one word, the label is the word
// address (the line at byte 16 shows 0x0008 rather than 0x0010), and an odd last byte is not
// printed.
std::string CMtpBurner::EepromDump(const uint8_t* data, size_t size) const {
    std::string text;
    for (size_t line = 0; line * 16 < size; ++line) {
        if (line != 0) text += "\r\n";
        const size_t first = line * 16;
        text += Printf("0x%.4X:", static_cast<unsigned>(iszc101 ? first / 2 : first));
        const size_t end = std::min(size, first + 16);
        if (iszc101) {
            for (size_t i = first; i + 1 < end; i += 2) {
                text += Printf("%.2X%.2X ", data[i + 1], data[i]);
            }
        } else {
            for (size_t i = first; i < end; ++i) text += Printf("%.2X ", data[i]);
        }
    }
    return text;
}

void CMtpBurner::RefreshDisplay() {
    if (hwndMain != nullptr) {
        // Clamped to kMtpEepromImage so the dump never reads past the eeprom array.
        const size_t eepromSize = std::min(MtpEepromBytes(*this, *this), kMtpEepromImage);
        switch (view) {
            case MtpView::Combined: {
                hwndMain->SetMemoryHeader(Printf("0x%04X%5.2X%6.2X%6.2X%6.2X%6.2X%6.2X%6.2X%6.2X",
                                                 0, 0, 1, 2, 3, 4, 5, 6, 7));
                std::string text = CodeDump(CODE.data(), CodeWords(), false);
                if (eepromSize != 0) text += "EEPROM:\r\n" + EepromDump(eeprom.data(), eepromSize);
                hwndMain->SetMemoryText(text);
                break;
            }
            case MtpView::Eeprom:
                hwndMain->SetMemoryText(EepromDump(eeprom.data(), eepromSize));
                break;
            case MtpView::Code:
                ShowCode();
                break;
        }
    }
    // Runs even without a main window; only the panes and text need one.
    BuildInfoText();
    if (hwndMain != nullptr) {
        hwndMain->SetStatusPane(2, std::string());
        hwndMain->SetStatusPane(3, std::string());
    }
}

LoadResult CMtpBurner::LoadCode(const std::string& path) {
    // 2 while loading, 0 on failure, 1 on success; a cancel returns with it still at 2.
    lastLoadCode = 2;
    std::vector<uint8_t> image(kFileImage, 0);
    std::string error;
    if (HasUserEeprom()) {
        // Without a window the choice is -1, so the load counts as cancelled.
        const int choice = hwndMain != nullptr ? hwndMain->ChooseDataType() : -1;
        if (choice < 0) return LoadResult::Cancelled;
        if (choice == 1) {
            if (!ReadOtpCodeFile(path, image, error)) {
                if (!error.empty()) LogText(true, error);
                lastLoadCode = 0;
                return LoadResult::Failed;
            }
            const size_t size = MtpEepromBytes(*this, *this);
            // The file fits only if every byte past the EEPROM size is zero: with a size of 256,
            // bytes 256 to 0x1FFFF must all be zero.
            const bool fits = size <= kMtpEepromImage &&
                              std::all_of(image.begin() + static_cast<std::ptrdiff_t>(size),
                                          image.end(), [](uint8_t b) { return b == 0; });
            if (!fits) {
                LogText(true, Pick(otext::kEepromFileTooLarge, langId));
                lastLoadCode = 0;
                return LoadResult::Failed;
            }
            std::copy_n(image.begin(), size, eeprom.begin());
            view = MtpView::Eeprom;
            lastLoadCode = 1;
            return LoadResult::Loaded;
        }
    }
    // A file that cannot be read is refused before any region is offered.
    if (!ReadOtpCodeFile(path, image, error)) {
        if (!error.empty()) LogText(true, error);
        lastLoadCode = 0;
        return LoadResult::Failed;
    }
    codeSize = static_cast<int32_t>(CodeWords());
    std::array<uint8_t, kRegions> flags{};
    // Only regions that start below the code size are offered checked: with 4096 code words,
    // blocks 0 to 3 are.
    for (size_t b = 0; b < kRegions; ++b) flags[b] = b * kBlock < CodeWords() ? 1 : 0;
    bool keep = false;
    if (!SelectImportRegions(flags, Pick(otext::kLoadCodeTitle, langId), kBlock, 1, keep)) {
        return LoadResult::Cancelled;
    }
    for (size_t b = 0; b < kRegions; ++b) {
        if (flags[b] == 0) continue;
        // Region offsets are in bytes: block 3 starts at 3 * 1024 * 2 = 6144, and 2048 bytes are
        // copied.
        const size_t first = b * kBlock * 2;
        std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(first), kBlock * 2,
                    CODE.begin() + static_cast<std::ptrdiff_t>(first));
    }
    view = MtpView::Code;
    // Loading new code clears the rolling serial flag in HEAD and tells the user.
    if ((Flags() & head::kFlagRolling) != 0) {
        HEAD[head::kFlags] &= static_cast<uint8_t>(~head::kFlagRolling);
        if (hwndMain != nullptr) {
            hwndMain->MessageBox(Pick(otext::kSerialFlagCleared, langId), "", MsgButtons::Ok,
                                 MsgIcon::Information);
        }
    }
    lastLoadCode = 1;
    return LoadResult::Loaded;
}

// The editor works on a copy, 16 bytes per row; at most `size` bytes are copied back even if the
// edited data changed length.
void CMtpBurner::EditEeprom() {
    if (hwndMain == nullptr) return;
    const size_t size = std::min(MtpEepromBytes(*this, *this), kMtpEepromImage);
    std::vector<uint8_t> data(eeprom.begin(), eeprom.begin() + static_cast<std::ptrdiff_t>(size));
    if (!hwndMain->EditData(data, 16)) return;
    std::copy_n(data.begin(), std::min(data.size(), size), eeprom.begin());
    view = MtpView::Eeprom;
    RefreshDisplay();
}

// Lays out configTable at 0, rowBitmaps at kMtpTableSize and, when present, externFlash at
// kExternFlashSize. Before the copy, the CRC-16/XMODEM of the first kExternFlashCrc bytes is
// written into externFlash itself, so this also changes the member.
std::array<uint8_t, ostore::kMtpOptionSize> CMtpBurner::OptionBlock() {
    std::array<uint8_t, ostore::kMtpOptionSize> block{};
    std::copy(configTable.begin(), configTable.end(), block.begin());
    std::copy(rowBitmaps.begin(), rowBitmaps.end(), block.begin() + kMtpTableSize);
    if (HasExternFlash()) {
        const uint16_t crc = Crc16Xmodem(externFlash.data(), kExternFlashCrc);
        otple::Put16(&externFlash[kExternFlashCrc], crc);
        std::copy(externFlash.begin(), externFlash.end(), block.begin() + kExternFlashSize);
    }
    return block;
}

bool CMtpBurner::WriteProjectImage() {
    int progress = 0;
    // The progress total is two steps per 16 code words plus a fixed extra: 4096 words give 512 +
    // 4524 = 5036.
    progressTotal = CodeWords() / 16 * 2 + kMtpProgressExtra;
    if (hwndMain != nullptr) hwndMain->SetProgressRange(progressTotal);
    if (!WriteSection(otext::kHeadStart, otext::kHeadDone, ostore::kHead, HEAD.data(), head::kHalf)) {
        return false;
    }
    const std::array<uint8_t, ostore::kMtpOptionSize> options = OptionBlock();
    LogText(true, Pick(otext::kOptionStart, langId));
    // `progress` is shared by every WriteLong call, so the bar runs on across sections.
    if (!WriteLong(ostore::kMtpOption, options.data(), options.size(), progress)) return false;
    LogText(true, Pick(otext::kOptionDone, langId));

    const uint16_t identity = MtpIdentity(*this, *this);
    if (!WriteSignedRecord(ostore::kMtpIdentity, identity,
                           static_cast<uint32_t>(MtpSerialDownloadSize(*this)),
                           MtpCheckSum(*this, identity), progress)) {
        return false;
    }

    const size_t eepromSize = MtpEepromBytes(*this, *this);
    std::array<uint8_t, ostore::kMtpEepromBlock> block{};
    // Later copies overwrite earlier ones where they overlap: the option tail first, then mtpParam
    // over its start, then the EEPROM bytes from mparam::kSize on.
    std::copy(options.begin() + kExternFlashSize, options.end(), block.begin());
    std::copy(mtpParam.begin(), mtpParam.end(), block.begin());
    std::copy_n(eeprom.begin(), eepromSize, block.begin() + mparam::kSize);
    if (eepromSize != 0) LogText(true, Pick(otext::kEepromStart, langId));
    if (!WriteLong(ostore::kMtpEeprom, block.data(), block.size(), progress)) return false;
    if (eepromSize != 0) LogText(true, Pick(otext::kEepromDone, langId));

    LogText(true, Pick(otext::kCodeStart, langId));
    if (!WriteLong(ostore::kMtpCode, CODE.data(), CodeBytes(), progress)) return false;
    LogText(true, Pick(otext::kCodeDone, langId));
    return true;
}

bool CMtpBurner::AutoProgram() {
    bool ok = DownloadSteps();
    // A Wr part finishes the download; any other programs on the probe.
    if (ok) ok = IsWr() ? FinishDownload() : ProgramOnProbe(kMtpResultReads);
    if (ok && !IsWr() && profile_ != nullptr &&
        profile_->GetInt("Settings", "emulatorRunAfterProgram", 0) != 0) {
        // The supply byte is initVddValue + 1 on iszc101 and 2 otherwise; the status read back
        // does not change `ok`.
        const uint8_t supply = iszc101 ? static_cast<uint8_t>(initVddValue + 1) : 2;
        const uint8_t run[2] = {ocmd::kRunAfterProgram, supply};
        uint8_t status = 0;
        OtpPack().SendRaw(run, 2);
        OtpPack().ReadStatus(&status, 1, 4);
    }
    Result(ok);
    return ok;
}

bool CMtpBurner::ReadChip() {
    auto& pack = static_cast<COtpMtpUsbPack&>(OtpPack());
    if (hwndMain != nullptr) hwndMain->SetResult(ResultKind::Wait);
    if (!CheckReadableSize()) return false;
    BuildInfoText();
    const auto failed = [this](const TextPair& text) {
        LogText(true, Pick(text, langId));
        Fail();
        return false;
    };
    if (!LoadCif()) return failed(otext::kCifFail);
    if (!pack.SendFeature(std::span<const uint8_t, 32>(cifImage.data(), 32))) {
        return failed(otext::kFeatureFail);
    }
    // The power-on parameters are the five mtpParam bytes from index 2 through 6.
    if (!pack.PowerOnEx(std::span<const uint8_t, 5>(&mtpParam[2], 5), HEAD[head::kChipId], Model)) {
        return failed(otext::kPowerOnFail);
    }
    Wait(200);
    // The chip-ID check runs only for parts that are not Wr: the first status byte must equal
    // HEAD[kChipId2].
    if (!IsWr()) {
        std::array<uint8_t, 32> id{};
        if (!pack.SendCommand(ocmd::CMD_GET_CHIPID)) {
            LogText(true, Pick(otext::kChipIdFail, langId));
            LogText(true, Pick(otext::kProgramResult[12], langId));
            Fail();
            return false;
        }
        if (!pack.ReadStatus(id.data(), 32, 4) || id[0] != HEAD[head::kChipId2]) {
            LogText(true, Pick(otext::kProgramResult[12], langId));
            Fail();
            return false;
        }
        Wait(200);
    }
    // Every piece is read twice (ReadAgreed): what the read shows is what the chip holds.
    const auto readCode = [&](uint32_t address, uint8_t* destination) {
        return ReadAgreed(destination, 32,
                          [&](uint8_t* to) { return pack.ReadCode(address, 0, to, 32, 0); });
    };
    // The serial start travels in the stored parameter block, bytes 4 (high) and 5 (low).
    std::array<uint8_t, 32> stored{};
    const auto readParam = [&](uint8_t* to) {
        return pack.ReadFlash(ostore::kMtpEeprom, to, 32, 0);
    };
    if (!ReadAgreed(stored.data(), 32, readParam)) {
        Logf(Pick(otext::kReadAt, langId), ostore::kMtpEeprom, 32u);
        Fail();
        return false;
    }
    const uint8_t high = stored[mparam::kSerialStart];
    const uint8_t low = stored[mparam::kSerialStart + 1];
    // For example, high 0x12 and low 0x34 give 0x1234.
    const auto serialStart = static_cast<uint16_t>((high << 8) | low);
    // Both bytes zero means no serial start, and the code checksum falls back to plain
    // CRC-16/XMODEM.
    const bool serialKnown = high != 0 || low != 0;

    std::vector<uint8_t> code(kOtpCodeBytes, 0);
    // Each read takes 16 words (32 bytes) at byte address 32 * c: 4096 words need 256 reads.
    const size_t chunks = CodeWords() / 16;
    if (hwndMain != nullptr) hwndMain->SetProgressRange(static_cast<int>(chunks));
    for (size_t c = 0; c < chunks; ++c) {
        if (!readCode(static_cast<uint32_t>(32 * c), code.data() + 32 * c)) {
            return failed(otext::kReadCodeFail);
        }
        if (hwndMain != nullptr) hwndMain->SetProgressPos(static_cast<int>(c + 1));
    }
    std::array<uint8_t, 128> options{};
    // Two or three reads of 32 bytes fill 64 or 96 bytes of the 128-byte buffer; the rest stays
    // zero.
    const size_t optionReads = iszc101 ? 3 : 2;
    for (size_t r = 0; r < optionReads; ++r) {
        if (!readCode(OptionBase() + static_cast<uint32_t>(16 * r), options.data() + 32 * r)) {
            return failed(otext::kReadOptionFail);
        }
    }
    // iszc101 always reads 512 bytes, at word addresses (half the byte offset).
    const size_t eepromSize = iszc101 ? 512 : std::min(MtpEepromBytes(*this, *this), kMtpEepromImage);
    // At least one byte, so data() points into a buffer even when there is no EEPROM.
    std::vector<uint8_t> data(std::max<size_t>(eepromSize, 1), 0);
    for (size_t at = 0; at < eepromSize; at += 32) {
        const auto n = static_cast<uint32_t>(std::min<size_t>(32, eepromSize - at));
        const auto address = static_cast<uint32_t>(iszc101 ? at / 2 : at);
        const auto read = [&](uint8_t* to) { return pack.ReadData(address, to, n, kReadDataMs); };
        if (!ReadAgreed(data.data() + at, n, read)) {
            return failed(otext::kReadEepromFail);
        }
    }
    Wait(100);
    if (!pack.PowerOff()) return failed(otext::kPowerOffFail);
    // The read-back images are stored only once the chip has been powered off.
    readBack = code;
    readEeprom.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(eepromSize));

    // When both table flags are zero, option k is taken from read word k for each bit k set in the
    // first row bitmap.
    if (mtpParam[mparam::kTableFlag0] == 0 && mtpParam[mparam::kTableFlag1] == 0) {
        for (size_t k = 0; k < 8; ++k) {
            if ((rowBitmaps[0] & (1u << k)) != 0) SetOption(k, otple::Get16(&options[2 * k]));
        }
    }
    // 40 words (80 bytes) fit in the three iszc101 reads; 32 words (64 bytes) fit in two.
    const size_t optionWords = iszc101 ? 40 : 32;
    // The code rows first, right under the column header; then the EEPROM, the option words in
    // rows of their own addresses and the checksums.
    std::string text = "CODE:\r\n" + CodeDump(code.data(), CodeWords(), false);
    if (MtpEepromBytes(*this, *this) != 0 && chipName.find("ZA101") == std::string::npos) {
        text += "\r\nEEPROM:\r\n" + EepromDump(data.data(), eepromSize) + "\r\n";
    }
    text += "\r\nOPTION:\r\n" + CodeDump(options.data(), optionWords, false, OptionBase());
    text += "\r\n";
    // The serial-aware CRC is used only when the serial start is known and the rolling flag is
    // set.
    const bool serialAware = serialKnown && (Flags() & head::kFlagRolling) != 0;
    const auto codeCrc = [&](uint16_t init) {
        return serialAware ? SerialAwareCrc(code.data(), CodeBytes(), serialStart, BitWidth <= 14, init)
                           : Crc16Xmodem(code.data(), CodeBytes(), init);
    };
    text += Printf(Pick(otext::kCodeChecksum, langId), codeCrc(0)) + "\r\n";
    uint16_t signature = 0;
    std::string zc101Line;
    // The signature chains CRCs: each table word selected in rowBitmaps, then the code, then,
    // under the blank flag, the EEPROM. Word r * kMtpTableWords + k comes from the options read,
    // or counts as zero at word 64 and beyond.
    if (HasConfigTable()) {
        // The words read cover the first rows of the table; rows beyond them count as zero words.
        for (size_t r = 0; r < kMtpTableRows; ++r) {
            for (size_t k = 0; k < kMtpTableWords; ++k) {
                if ((rowBitmaps[r] & (1u << k)) == 0) continue;
                const size_t word = r * kMtpTableWords + k;
                const uint8_t zero[2] = {0, 0};
                const uint8_t* bytes = word < options.size() / 2 ? &options[2 * word] : zero;
                signature = Crc16Xmodem(bytes, 2, signature);
            }
        }
        signature = codeCrc(signature);
        if ((Flags() & head::kFlagBlank) != 0) {
            // On iszc101 only the first 256 EEPROM bytes go into the signature, while the extra
            // line shows the CRC over all 512.
            const size_t counted = iszc101 ? 256 : eepromSize;
            const uint16_t partial = Crc16Xmodem(data.data(), std::min(counted, eepromSize), signature);
            if (iszc101) {
                zc101Line = Printf(Pick(otext::kZc101Signature, langId),
                                   Crc16Xmodem(data.data(), eepromSize, signature));
            }
            signature = partial;
        }
    } else {
        // Without a config table, the CRC of the first 16 HEAD bytes seeds the code CRC.
        signature = codeCrc(Crc16Xmodem(HEAD.data(), 16));
    }
    text += Printf(Pick(otext::kChipSignature, langId), signature) + zc101Line + "\r\n";
    if (hwndMain != nullptr) hwndMain->SetMemoryText(text);
    Result(true);
    return true;
}

}  // namespace qk
