// The online operations over the device link's target calls: erase, program, option bytes,
// the automatic programming run, reading the chip and verifying it against the loaded code.
// Every path that opened chip access closes it again, so a failed operation never leaves the
// instrument attached to the target.

#include <algorithm>
#include <cstdio>
#include <vector>

#include "arm/arm_burner.h"
#include "arm/arm_texts.h"
#include "burner/log_buffer.h"

namespace qk {

namespace {

// Closes chip access when the scope ends, whatever path leaves it.
class ChipAccess {
public:
    // Holds the package by reference, so the package must outlive the guard.
    explicit ChipAccess(CUsbPackage& pack) : pack_(pack) {}
    ~ChipAccess() {
        if (open_) pack_.UnInitMCU();
    }
    ChipAccess(const ChipAccess&) = delete;
    ChipAccess& operator=(const ChipAccess&) = delete;
    // Remembers whether InitMCU succeeded, so only an opened access is closed.
    bool Open() {
        open_ = pack_.InitMCU();
        return open_;
    }
    // Closes early for steps that initialise the chip themselves; the destructor then does
    // nothing.
    void Close() {
        if (open_) pack_.UnInitMCU();
        open_ = false;
    }

private:
    CUsbPackage& pack_;
    bool open_ = false;
};

}  // namespace

// Serial ISP has no instrument supply to set, so this passes.
bool CArmBurner::ConfigureSupply() {
    if (SerialIsp()) return true;
    const uint8_t supply = chipRecord[arec::kSupply];
    if (m_pack->ConfigureVdd(std::span<const uint8_t>(&supply, 1))) return true;
    LogText(true, Text(atext::kSupplyFailed));
    return false;
}

// Each chip-record byte is passed as a one-byte span.
bool CArmBurner::SetupAlgorithm(uint8_t accessKind) {
    const uint8_t serial = chipRecord[arec::kSerial];
    const uint8_t delay = chipRecord[arec::kDelayTime];
    const uint8_t reset = chipRecord[arec::kResetType];
    return m_pack->ConfigureAlgorithm(std::span<const uint8_t>(&serial, 1), accessKind,
                                      std::span<const uint8_t>(&delay, 1),
                                      std::span<const uint8_t>(&reset, 1));
}

// Option bytes are handled only when the step is chosen and the chip has an option model.
bool CArmBurner::OptionStep() const { return Step(arec::kStepOption) && HasOptionModel(); }

// Project mode 1 programs through extern access; any other value uses the code area.
uint8_t CArmBurner::ProgramAccessKind() const {
    return chipRecord[arec::kProjectMode] == 1 ? kArmAccessExtern : kArmAccessCode;
}

bool CArmBurner::AutoProgram() {
    LogText(true, Text(atext::kStartProgram));
    // ISP and extern-flash modes return here; only the on-chip mode goes on to Erase, Program and
    // FinishProgram.
    if (burnMode == kModeIsp) return isp_->AutoProgram(*this);
    if (burnMode == kModeExternFlash) {
        // The length is limited to the extern image so the buffer is not overrun.
        return ProgramExternFlash(externImage.data(),
                                  std::min<uint32_t>(CodeSize(), externImage.size()));
    }
    LogText(true, Text(atext::kStartErase));
    if (!Erase()) return false;
    LogText(true, Text(atext::kStartWriteVerify));
    if (!Program()) return false;
    if (!pack_->FinishProgram(chipRecord[arec::kAutoOffline])) {
        LogText(true, Text(atext::kFinishProgramFail));
        return false;
    }
    return true;
}

bool CArmBurner::Erase() {
    // The option area is erased first, and a failure there stops the whole erase.
    if (OptionStep() && !EraseOptionArea(kArmEraseWhole)) {
        LogText(true,
                CLogBuffer::FormatArgs(Pick(atext::kEraseOptionError, langId), OptionAddress()));
        return false;
    }
    const uint8_t eraseType = chipRecord[arec::kEraseType];
    // With no erase step, or erase type none, the erase succeeds without opening the chip.
    if (!Step(arec::kStepErase) || eraseType == arec::kEraseNone) return true;
    ChipAccess access(*m_pack);
    if (!SetupAlgorithm(ProgramAccessKind()) || !access.Open()) {
        LogText(true, Text(atext::kInitMcuError));
        return false;
    }
    // An erase type other than sectors or whole leaves ok true.
    bool ok = true;
    if (eraseType == arec::kEraseSectors) {
        ok = EraseSectors(EraseMap(GetRomSize()));
    } else if (eraseType == arec::kEraseWhole) {
        ok = EraseChip();
    }
    return ok;
}

bool CArmBurner::EraseChip() {
    // On failure the code start and ROM size go into the message.
    if (m_pack->InitMCU() && m_pack->EraseMcu(CodeStart(), kArmEraseWhole)) return true;
    LogText(true, CLogBuffer::FormatArgs(Pick(atext::kEraseChipError, langId), CodeStart(),
                                         GetRomSize()));
    return false;
}

bool CArmBurner::EraseSectors(std::span<const uint8_t> bitmap) {
    if (!m_pack->InitMCU()) {
        LogText(true, Text(atext::kInitMcuError));
        return false;
    }
    const uint32_t size = EraseSectorSize();
    const uint32_t rom = GetRomSize();
    // The sector count is capped at 1024 for ROMs up to kArmLargeRom, at 4096 above, and by the
    // bits the bitmap holds.
    const uint32_t limit = rom <= kArmLargeRom ? 1024 : 4096;
    const uint32_t count =
        std::min({rom / size, limit, static_cast<uint32_t>(bitmap.size() * 8)});
    for (uint32_t i = 0; i < count; ++i) {
        // Bit i sits in byte i/8, low bit first: sector 10 is bit 2 of byte 1 and is erased at
        // CodeStart() + 10 * size.
        if ((bitmap[i / 8] & (1u << (i % 8))) == 0) continue;
        if (!m_pack->EraseMcu(CodeStart() + i * size, kArmEraseSector)) {
            LogText(true, CLogBuffer::FormatArgs(Pick(atext::kEraseSectorError, langId),
                                                 CodeStart() + i * size, size));
            return false;
        }
    }
    return true;
}

bool CArmBurner::EraseOptionArea(uint8_t kind) {
    if (!SetupAlgorithm(kArmAccessOption)) return false;
    ChipAccess access(*m_pack);
    if (!access.Open()) return false;
    // The algorithm is set before access opens, and the guard closes access on return.
    return m_pack->EraseMcu(OptionAddress(), kind);
}

bool CArmBurner::Program() {
    if (!Step(arec::kStepProgram)) return true;
    ChipAccess access(*m_pack);
    if (!SetupAlgorithm(ProgramAccessKind()) || !access.Open()) {
        LogText(true, Text(atext::kInitMcuError));
        return false;
    }
    const uint32_t total = CodeSize();
    // A size with bit 31 set is not a size: nothing is written.
    const uint32_t n = (total & 0x80000000u) != 0 ? 0 : std::min(total, kArmCodeImageSize);
    // The range counts whole blocks, rounded down.
    if (hwndMain != nullptr) hwndMain->SetProgressRange(static_cast<int>(n / kArmWriteBlock));
    for (uint32_t offset = 0; offset < n; offset += kArmWriteBlock) {
        const uint32_t length = std::min(kArmWriteBlock, n - offset);
        if (!m_pack->WriteCode(CodeStart() + offset, codeImage.data() + offset, length,
                               kArmWriteCodeMs)) {
            LogText(true, CLogBuffer::FormatArgs(Pick(atext::kWriteCodeError, langId),
                                                 CodeStart() + offset, length));
            return false;
        }
        // The position is the index of the block just written, so the final position after the
        // loop is set separately.
        if (hwndMain != nullptr) hwndMain->SetProgressPos(static_cast<int>(offset / kArmWriteBlock));
    }
    if (hwndMain != nullptr) hwndMain->SetProgressPos(static_cast<int>(n / kArmWriteBlock));
    // Code access closes before the option bytes, which set up their own algorithm and InitMCU.
    access.Close();
    // An option step chosen without a model is only logged; Program still succeeds.
    if (Step(arec::kStepOption) && !HasOptionModel()) {
        LogText(true, Text(atext::kNoOptionModel));
    }
    if (OptionStep()) {
        const bool written = WriteOptionBytes(optionImage, regionAlgorithm);
        // WriteOptionBytes leaves the chip initialised, so it is uninitialised here whether or not
        // the write worked.
        m_pack->UnInitMCU();
        if (!written) {
            LogText(true, Text(atext::kWriteOptionError));
            return false;
        }
    }
    return true;
}

bool CArmBurner::Verify() {
    // Only the on-chip mode can verify here; ISP and extern-flash modes fail with a message.
    if (burnMode == kModeIsp || burnMode == kModeExternFlash) {
        LogText(true, Text(atext::kVerifyOnChipOnly));
        return false;
    }
    const uint32_t total = CodeSize();
    // Same size rule as Program, but nothing to compare counts as a failure rather than a pass.
    const uint32_t n = (total & 0x80000000u) != 0 ? 0 : std::min(total, kArmCodeImageSize);
    if (n == 0) {
        LogText(true, Text(atext::kVerifyNothing));
        return false;
    }
    ChipAccess access(*m_pack);
    if (!SetupAlgorithm(kArmAccessCode) || !access.Open()) {
        LogText(true, Text(atext::kConnectChipFail));
        return false;
    }
    if (hwndMain != nullptr) hwndMain->SetProgressRange(static_cast<int>(n / kArmReadBlock));
    std::array<uint8_t, kArmReadBlock> back{};
    for (uint32_t offset = 0; offset < n; offset += kArmReadBlock) {
        const uint32_t length = std::min(kArmReadBlock, n - offset);
        if (!m_pack->ReadCode(CodeStart() + offset, 0, back.data(), length, kArmReadCodeMs)) {
            LogText(true, Text(atext::kReadCodeFail));
            return false;
        }
        const uint8_t* expected = codeImage.data() + offset;
        // mismatch finds the first differing byte; its offset in codeImage gives the address
        // logged with the expected and read values.
        const auto [wrote, got] = std::mismatch(expected, expected + length, back.begin());
        if (wrote != expected + length) {
            const auto at = static_cast<uint32_t>(wrote - codeImage.data());
            LogText(true,
                    CLogBuffer::FormatArgs(Pick(atext::kVerifyAtFail, langId), CodeStart() + at,
                                           unsigned{*wrote}, unsigned{*got}));
            return false;
        }
        if (hwndMain != nullptr) hwndMain->SetProgressPos(static_cast<int>(offset / kArmReadBlock));
    }
    if (hwndMain != nullptr) hwndMain->SetProgressPos(static_cast<int>(n / kArmReadBlock));
    return true;
}

// Reads the range twice through read. It succeeds only when both reads succeed and agree, and out
// keeps the first read. address is used only in the message.
bool CArmBurner::ReadTwice(uint32_t address, uint8_t* out, uint32_t length,
                           const std::function<bool(uint8_t*)>& read) {
    std::vector<uint8_t> again(length);
    if (!read(out) || !read(again.data())) return false;
    if (std::equal(again.begin(), again.end(), out)) return true;
    LogText(true, CLogBuffer::FormatArgs(Pick(atext::kReadsDiffer, langId), address, length));
    return false;
}

bool CArmBurner::WriteOptionBytes(std::span<const uint8_t> image, uint8_t model) {
    if (!SetupAlgorithm(kArmAccessOption) || !m_pack->InitMCU()) return false;
    const uint32_t address = OptionAddress();
    // At most 64 bytes of the option area are written.
    const uint32_t size = std::min<uint32_t>(OptionSize(), 64);
    // Model 0 writes the 16 bytes that NamedOptionArea builds from the image.
    if (model == 0) {
        const std::array<uint8_t, 16> bytes = NamedOptionArea(image);
        return m_pack->WriteOption(address, bytes.data(), bytes.size(), kArmWriteOptionMs);
    }
    // Without the word-options bit, the image is written in a single call.
    if ((chipRecord[arec::kWordOptions] & 0x01) == 0) {
        return m_pack->WriteOption(address, image.data(), size, kArmWriteOptionMs);
    }
    if (size <= 3) return false;
    // Word mode writes 4-byte words, each at address plus its offset byte from the chip record.
    // Size 16 gives words 0..3; sizes below 4 fail.
    for (uint32_t i = 0; i < size / 4 && i < arec::kOptionOffsetCount; ++i) {
        if (!m_pack->WriteOption(address + chipRecord[arec::kOptionOffsets + i],
                                 image.data() + 4 * i, 4, kArmWriteOptionMs)) {
            return false;
        }
    }
    return true;
}

bool CArmBurner::OptionBytes(uint32_t address, std::span<uint8_t> buffer, int32_t /*value*/) {
    // The inner scope closes chip access before the sheet is shown.
    std::array<uint8_t, 64> registers{};
    {
        ChipAccess access(*m_pack);
        // A failed read is an ordinary failure with its message; nothing is thrown at the worker.
        const auto read = [this, address](uint8_t* out) {
            return m_pack->ReadCode(address, 0, out, 64, kArmReadOptionMs);
        };
        if (!SetupAlgorithm(kArmAccessOption) || !access.Open() ||
            !ReadTwice(address, registers.data(), registers.size(), read)) {
            LogText(true, Text(atext::kReadOptionFail));
            return false;
        }
    }
    // Copies at most 64 bytes; a shorter buffer receives a prefix.
    std::copy_n(registers.begin(), std::min(buffer.size(), registers.size()), buffer.begin());
    LogText(true, txt::OperationEnded(Text(atext::kReadOption), true, langId));
    CArmOptionByteSheet sheet(registers, optionImage, OptionFacts());
    // Without a window, or when ShowSettingsSheet returns false, the read alone counts as success.
    if (hwndMain == nullptr || !hwndMain->ShowSettingsSheet(sheet)) return true;
    optionImage = sheet.optionImage;
    // Only an accepted sheet changes optionImage and rewrites the chip.
    if (!RewriteOptionBytes()) {
        LogText(true, Text(atext::kWriteOptionFail));
        return false;
    }
    LogText(true, Text(atext::kOptionDownloaded));
    return true;
}

// Takes the size and address boxes from the main window. With a profile they are stored there and
// reloaded from it; without one they go straight into readSize and readAddress. An unparsable box
// leaves its value unchanged.
void CArmBurner::TakeReadParameters() {
    if (hwndMain == nullptr) return;
    uint32_t size = 0;
    if (ParseArmHexBox(hwndMain->GetControlText(ctl::kDisplaySize), size)) {
        if (profile_ != nullptr) {
            profile_->SetInt("SET", readKeyPrefix_ + "ReadSize", static_cast<int32_t>(size));
        } else {
            readSize = size;
        }
    }
    if (profile_ != nullptr) LoadReadSize();
    uint32_t address = 0;
    // An unparsable or unchanged address leaves the history untouched.
    if (!ParseArmHexBox(hwndMain->GetControlText(ctl::kDisplayAddress), address) ||
        address == readAddress) {
        return;
    }
    if (profile_ == nullptr) {
        readAddress = address;
        return;
    }
    // The newest address first; an address already in the history moves to the front.
    std::vector<uint32_t> history{address};
    // Example: history A, B, C with new address B becomes B, A, C. Entries beyond kArmReadHistory
    // are dropped, and unused slots are written as empty strings.
    for (size_t i = 0; i < kArmReadHistory; ++i) {
        uint32_t old = 0;
        const std::string text = profile_->GetString("SET", readKeyPrefix_ + "ReadArr" + std::to_string(i), "");
        if (ParseArmHexBox(text, old) && old != address) history.push_back(old);
    }
    for (size_t i = 0; i < kArmReadHistory; ++i) {
        char text[16] = "";
        if (i < history.size()) std::snprintf(text, sizeof text, "0x%08X", history[i]);
        profile_->SetString("SET", readKeyPrefix_ + "ReadArr" + std::to_string(i), text);
    }
    LoadReadAddresses();
}

// The range set here replaces the window's boxes for the next Read only.
void CArmBurner::SetNextReadRange(uint32_t address, uint32_t size) {
    nextReadSet_ = true;
    nextReadAddress_ = address;
    nextReadSize_ = size;
}

bool CArmBurner::Read(int32_t /*start*/, std::span<uint8_t> /*buffer*/, int32_t /*size*/) {
    // Bytes that are not read stay 0xFF in the read-back image.
    std::fill(readBackImage.begin(), readBackImage.end(), 0xFF);
    if (!nextReadSet_) TakeReadParameters();
    const uint32_t start = nextReadSet_ ? nextReadAddress_ : readAddress;
    // The size is capped at kArmMaxReadSize whichever source it comes from.
    const uint32_t size = std::min(nextReadSet_ ? nextReadSize_ : readSize, kArmMaxReadSize);
    // Cleared before reading, so a failed read also uses up the range.
    nextReadSet_ = false;
    if (burnMode == kModeIsp) {
        // ISP reading goes through isp_; the on-chip path below reads each block twice and
        // requires both reads to match.
        if (!isp_->Read(*this, start, size)) return false;
    } else {
        ChipAccess access(*m_pack);
        if (!SetupAlgorithm(kArmAccessCode) || !access.Open()) {
            LogText(true, Text(atext::kConnectChipFail));
            return false;
        }
        if (hwndMain != nullptr) hwndMain->SetProgressRange(static_cast<int>(size / kArmReadBlock));
        for (uint32_t offset = 0; offset < size; offset += kArmReadBlock) {
            const uint32_t length = std::min(kArmReadBlock, size - offset);
            const uint32_t address = start + offset;
            const auto read = [this, address, length](uint8_t* out) {
                return m_pack->ReadCode(address, 0, out, length, kArmReadCodeMs);
            };
            if (!ReadTwice(address, readBackImage.data() + offset, length, read)) {
                LogText(true, Text(atext::kReadCodeFail));
                return false;
            }
            if (hwndMain != nullptr) {
                hwndMain->SetProgressPos(static_cast<int>(offset / kArmReadBlock));
            }
        }
        if (hwndMain != nullptr) hwndMain->SetProgressPos(static_cast<int>(size / kArmReadBlock));
    }
    // Recorded only after a successful read, together with the memory display.
    lastReadSize = size;
    ShowMemory(readBackImage.data(), size, start);
    return true;
}

}  // namespace qk
