// The online operations over the chip's boot loader: the automatic programming run, read,
// erase, program, verify and the test run.

#include <algorithm>

#include "burner/log_buffer.h"
#include "riscv/rsicv_burner.h"
#include "riscv/rsicv_texts.h"

namespace qk {

namespace {

constexpr uint32_t kCodeBlock = 1024;
constexpr uint32_t kBootBlock = 32;
constexpr uint32_t kCpIdRead = 64;
constexpr uint32_t kRollBytes = 8;
constexpr uint32_t kReopenPauseMs = 500;
constexpr uint32_t kCrcPauseMs = 1;
constexpr uint32_t kTempPauseMs = 200;

// Rounds up to a whole number of units, for example 1500 with unit 1024 gives 2048; 0 stays 0.
uint32_t RoundUp(uint32_t value, uint32_t unit) { return (value + unit - 1) / unit * unit; }

}  // namespace

void CRsicvBurner::Fail(const TextPair& text) { LogText(true, Text(text)); }

// OTP is tried first, then flash, then RAM, so if ranges overlap the first match in that order
// wins; an address in none of them gets the project's own region.
uint8_t CRsicvBurner::RegionCodeAt(uint32_t address) const {
    for (uint8_t code : {rrec::kRegionOtp, rrec::kRegionFlash, rrec::kRegionRam}) {
        const RsicvRegion& region = RegionOf(code);
        // The end is computed in 64 bits, so a region reaching the top of the 32-bit space does
        // not wrap to a small value.
        if (address >= region.base && uint64_t{address} < uint64_t{region.base} + region.size) {
            return code;
        }
    }
    return Region();
}

// The key is the four bytes at kEncryptWord, taken as i % 4 from the start of this call. Callers
// therefore pass offsets that are multiples of 4, as the 1024-byte blocks are, to keep the key in
// step with the image.
std::vector<uint8_t> CRsicvBurner::Cipher(const uint8_t* data, uint32_t size) const {
    std::vector<uint8_t> out(data, data + size);
    for (uint32_t i = 0; i < size; ++i) out[i] ^= chipRecord[rrec::kEncryptWord + i % 4];
    return out;
}

// Serial mode closes the port and reopens it at the fast rate after a 500 ms pause; the other mode
// sends a stop command and then connects fast.
bool CRsicvBurner::SwitchToFastBaud() {
    if (pack_->SerialMode()) {
        pack_->CloseCom();
        Wait(kReopenPauseMs);
        return pack_->OpenCom(CRsicvUsbPack::kFastBaud);
    }
    return pack_->StopCmd() && pack_->ChipConnectFast();
}

// Each of the three steps must succeed in order, and each failure logs its own text.
bool CRsicvBurner::ConnectAndQuery() {
    if (!pack_->ChipConnect()) {
        Fail(rvtext::kConnectFail);
        return false;
    }
    // In serial mode the connect above cannot tell whether anything answered: the query does.
    if (!pack_->ChipQuery()) {
        Fail(rvtext::kQueryFail);
        return false;
    }
    if (!SwitchToFastBaud()) {
        Fail(rvtext::kBaudSwitchFail);
        return false;
    }
    return true;
}

// Reads 64 bytes at the address the record gives, but compares only the first byte with the
// record's expected ID.
bool CRsicvBurner::CheckCpId() {
    std::array<uint8_t, kCpIdRead> id{};
    if (!pack_->ChipRead(Le32(chipRecord, rrec::kCpIdAddress), id.data(), kCpIdRead)) {
        Fail(rvtext::kCpIdReadFail);
        return false;
    }
    if (id[0] != chipRecord[rrec::kCpId]) {
        Fail(rvtext::kCpIdError);
        return false;
    }
    return true;
}

// Splits `size` bytes into `block`-sized writes, with the last one shorter. A size of 0 writes
// nothing and returns true.
bool CRsicvBurner::WriteBlocks(uint32_t address, const uint8_t* data, uint32_t size,
                               uint32_t block, uint8_t region, bool encrypt, bool progress) {
    for (uint32_t offset = 0; offset < size; offset += block) {
        const uint32_t length = std::min(block, size - offset);
        std::vector<uint8_t> bytes = encrypt ? Cipher(data + offset, length)
                                             : std::vector<uint8_t>(data + offset,
                                                                    data + offset + length);
        // offset == 0 tells ChipWrite this block starts the run; the first failed block ends the
        // loop.
        if (!pack_->ChipWrite(address + offset, bytes.data(), length, offset == 0, region)) {
            return false;
        }
        if (progress && hwndMain != nullptr) {
            const uint32_t done = offset + length;
            // The position counts whole kilobytes plus 32-byte steps of the remainder, matching
            // the range AutoProgram sets. For example, done = 1500 gives 1 + 476/32 = 15.
            hwndMain->SetProgressPos(static_cast<int>(done / kCodeBlock + done % kCodeBlock / 32));
        }
    }
    return true;
}

bool CRsicvBurner::WriteImage(std::span<const uint8_t> image, uint32_t size) {
    // The length is capped at the image size; the image is written to RAM unencrypted and run
    // there only if every block was written.
    const uint32_t length = std::min<uint32_t>(size, static_cast<uint32_t>(image.size()));
    return WriteBlocks(kRsicvRamBase, image.data(), length, kCodeBlock, rrec::kRegionRam, false,
                       false) &&
           pack_->ChipRun(kRsicvRamBase);
}

// The steps run in this order: boot loader, erase, program, verify, temp, start-up, then the
// rolling-value update. The first failure stops the run with its own text.
bool CRsicvBurner::AutoProgram() {
    if (!ChosenBootLoaderLoaded() || !ConnectAndQuery() || !CheckCpId()) return false;

    const uint8_t bootChoice = chipRecord[rrec::kBootChoice];
    // Capped so the writes and the verify loop stay inside the boot loader buffer.
    const uint32_t bootSize =
        std::min<uint32_t>(Le32(chipRecord, rrec::kBootSize), kRsicvBootLoaderSize);
    const uint32_t bootAddress = Le32(chipRecord, rrec::kBootAddress);
    if (bootChoice != rrec::kBootNone) {
        const uint8_t region = RegionCodeAt(bootAddress);
        // The boot loader goes out in 32-byte blocks into whichever region its address falls in.
        if (!WriteBlocks(bootAddress, bootLoader.data(), bootSize, kBootBlock, region, false,
                         false)) {
            Fail(rvtext::kBootLoaderWriteFail);
            return false;
        }
        // After the boot loader is written, the link is set up again at the default rate with the
        // same query and rate switch as at the start.
        if (chipRecord[rrec::kReconnect] == 1) {
            if (!pack_->ChipConnectAt(CRsicvUsbPack::kDefaultBaud, true)) {
                Fail(rvtext::kConnectFail);
                return false;
            }
            if (!pack_->ChipQuery()) {
                Fail(rvtext::kQueryFail);
                return false;
            }
            if (!SwitchToFastBaud()) {
                Fail(rvtext::kBaudSwitchFail);
                return false;
            }
        }
    }

    // The erase runs only for flash targets, even when the erase step is selected.
    if (Step(rrec::kStepErase) && Region() == rrec::kRegionFlash) {
        LogText(true, Text(rvtext::kStartErase));
        if (!pack_->ChipErase(Le32(chipRecord, rrec::kEraseAddress),
                              Le16(chipRecord, rrec::kEraseCount))) {
            Fail(rvtext::kEraseFail);
            return false;
        }
        LogText(true, Text(rvtext::kEraseSuccess));
    }

    const bool rolling = (chipRecord[rrec::kRollFlags] & rrec::kRollOn) != 0;
    std::array<uint8_t, kRollBytes> roll{};
    // The record's eight rolling bytes are copied in reverse order, last byte first; the verify
    // below compares against this same order.
    for (size_t i = 0; i < kRollBytes; ++i) roll[i] = chipRecord[rrec::kRollValue + 7 - i];
    if (Step(rrec::kStepProgram)) {
        LogText(true, Text(rvtext::kStartDownload));
        // The range uses the same kilobyte-plus-32-byte formula as the progress position in
        // WriteBlocks.
        const uint32_t size = std::min(CodeSize32(), kRsicvCodeSize);
        if (hwndMain != nullptr) {
            hwndMain->SetProgressRange(static_cast<int>(size / kCodeBlock + size % kCodeBlock / 32));
        }
        // The || and && short-circuit, so the rolling bytes go to OTP only after every code block
        // was written.
        if (!WriteBlocks(ProgramAddress(), codeImage.data(), size, kCodeBlock, Region(),
                         Encrypted(), true) ||
            (rolling && !pack_->ChipWrite(kRsicvRollAddress, roll.data(), kRollBytes, true,
                                          rrec::kRegionOtp))) {
            Fail(rvtext::kDownloadFail);
            return false;
        }
        LogText(true, Text(rvtext::kDownloadSuccess));
    }

    if (Step(rrec::kStepVerify)) {
        LogText(true, Text(rvtext::kStartVerify));
        if (rolling) {
            std::array<uint8_t, kRollBytes> back{};
            // A failed read and a mismatch end the run the same way.
            if (!pack_->ChipRead(kRsicvRollAddress, back.data(), kRollBytes) || back != roll) {
                Fail(rvtext::kRollingVerifyFail);
                return false;
            }
        }
        if (bootChoice != rrec::kBootNone) {
            std::array<uint8_t, kBootBlock> back{};
            // The boot loader is read back in 32-byte blocks and compared with the buffer it was
            // written from.
            for (uint32_t offset = 0; offset < bootSize; offset += kBootBlock) {
                if (!pack_->ChipRead(bootAddress + offset, back.data(), kBootBlock) ||
                    !std::equal(back.begin(), back.end(), bootLoader.begin() + offset)) {
                    Fail(rvtext::kBootLoaderVerifyFail);
                    return false;
                }
            }
        }
        if (!VerifyStep()) {
            Fail(rvtext::kVerifyFail);
            return false;
        }
        LogText(true, Text(rvtext::kVerifySuccess));
    }

    if (Step(rrec::kStepTemp) && !TempStep()) {
        Fail(rvtext::kTempFail);
        return false;
    }

    // When the record asks for it, the chip is started at the record's start address.
    if (chipRecord[arec::kAutoOffline] == rrec::kStartUpOn) {
        LogText(true, Text(rvtext::kStartUp));
        if (!pack_->ChipRun(Le32(chipRecord, rrec::kStartAddress))) {
            Fail(rvtext::kStartUpFail);
            return false;
        }
    }

    // This runs only after every step succeeded, so a failed run leaves the stored value unchanged
    // for the next chip.
    if (rolling) {
        uint64_t value = 0;
        for (size_t i = 0; i < kRollBytes; ++i) {
            // Here the eight bytes are read little-endian; for example, a value of 0x00FF with
            // step 1 becomes 0x0100, carrying into the next byte.
            value |= uint64_t{chipRecord[rrec::kRollValue + i]} << (8 * i);
        }
        // Bit 3 of the flags makes the step count down.
        const uint64_t step = Le16(chipRecord, rrec::kRollStep);
        // Arithmetic is modulo 2^64, so counting down past zero wraps to the top.
        value = (chipRecord[rrec::kRollFlags] & rrec::kRollDown) != 0 ? value - step : value + step;
        for (size_t i = 0; i < kRollBytes; ++i) {
            chipRecord[rrec::kRollValue + i] = static_cast<uint8_t>(value >> (8 * i));
        }
    }
    return true;
}

bool CRsicvBurner::VerifyStep() {
    // The checksum program runs in RAM and checksums the programmed range for us.
    if (!pack_->ChipConnect()) return false;
    // Test image A is rounded up to whole kilobytes, so WriteImage sends complete blocks;
    // WriteImage still caps the length at the buffer size.
    const uint32_t sizeA = RoundUp(std::min(Le32(chipRecord, rrec::kTestASize),
                                            kRsicvTestImageSize), kCodeBlock);
    if (!WriteImage(testA, sizeA)) return false;
    Wait(kCrcPauseMs);
    const uint8_t selector =
        Region() == rrec::kRegionOtp ? rvframe::kSelectorOtp : rvframe::kSelectorOther;
    uint16_t crc = 0;
    // The checksum covers CodeSize32 bytes from the program address and must equal the CRC stored
    // in the record.
    return pack_->ChipCrc(selector, ProgramAddress(), CodeSize32(), crc) &&
           crc == Le16(chipRecord, rrec::kCodeCrc);
}

bool CRsicvBurner::TempStep() {
    // The TEMP image is buffer B, sent with its own length.
    if (!ConnectAndQuery()) return false;
    // Image B is sent with its recorded length, capped at the test image size and not rounded.
    if (!WriteImage(testB, std::min(Le32(chipRecord, rrec::kTestBSize), kRsicvTestImageSize))) {
        return false;
    }
    Wait(kTempPauseMs);
    LogText(true, Text(rvtext::kTempSuccess));
    return true;
}

// The start and size arguments are ignored; the address and size come from the read parameters
// taken first.
bool CRsicvBurner::Read(int32_t /*start*/, std::span<uint8_t> buffer, int32_t /*size*/) {
    TakeReadParameters();
    std::span<uint8_t> destination =
        buffer.empty() ? std::span<uint8_t>(readBackImage).first(kRsicvCodeSize) : buffer;
    const uint32_t size = readSize;
    const uint32_t address = readAddress;
    if (size > destination.size()) {
        LogText(true, CLogBuffer::FormatArgs(Pick(rvtext::kReadTooLarge, langId), size));
        return false;
    }
    if (!pack_->ChipConnectAt(CRsicvUsbPack::kDefaultBaud, false)) {
        Fail(rvtext::kConnectFail);
        return false;
    }
    if (!CheckCpId()) return false;
    if (hwndMain != nullptr) hwndMain->SetProgressRange(static_cast<int>(size / kCodeBlock));
    // Reads in 1024-byte blocks. The position shows completed kilobytes, and the line after the
    // loop brings it to the full range.
    for (uint32_t offset = 0; offset < size; offset += kCodeBlock) {
        const uint32_t length = std::min(kCodeBlock, size - offset);
        if (!pack_->ChipRead(address + offset, destination.data() + offset, length)) {
            Fail(rvtext::kReadFail);
            return false;
        }
        if (hwndMain != nullptr) hwndMain->SetProgressPos(static_cast<int>(offset / kCodeBlock));
    }
    if (hwndMain != nullptr) hwndMain->SetProgressPos(static_cast<int>(size / kCodeBlock));
    // A caller's buffer is also copied into readBackImage, so the read-back image holds the latest
    // read either way.
    if (destination.data() != readBackImage.data()) {
        std::copy_n(destination.begin(), size, readBackImage.begin());
    }
    lastReadSize = size;
    ShowMemory(destination.data(), size, address);
    return true;
}

bool CRsicvBurner::Erase() {
    // The chip is connected first: a boot loader nobody has connected since reset takes no
    // command.
    if (!pack_->ChipConnectAt(CRsicvUsbPack::kDefaultBaud, true)) {
        Fail(rvtext::kConnectFail);
        return false;
    }
    if (!pack_->ChipErase(Le32(chipRecord, rrec::kEraseAddress),
                          Le16(chipRecord, rrec::kEraseCount))) {
        Fail(rvtext::kEraseFail);
        return false;
    }
    return true;
}

bool CRsicvBurner::Program() {
    // Uses the code size rounded to kilobytes, where the automatic run uses the 32-byte size; a
    // size of 0 is refused before connecting.
    const uint32_t size = std::min(CodeSize1k(), kRsicvCodeSize);
    if (size == 0) {
        Fail(rvtext::kNoCode);
        return false;
    }
    if (!pack_->ChipConnectAt(CRsicvUsbPack::kDefaultBaud, true)) {
        Fail(rvtext::kConnectFail);
        return false;
    }
    if (hwndMain != nullptr) hwndMain->SetProgressRange(static_cast<int>(size / kCodeBlock));
    // Returns WriteBlocks' result directly, with progress shown and encryption as the project sets
    // it.
    return WriteBlocks(ProgramAddress(), codeImage.data(), size, kCodeBlock, Region(), Encrypted(),
                       true);
}

bool CRsicvBurner::Verify() {
    // The code as the automatic run writes it, rounded to 32 bytes: beyond it the chip holds
    // erased cells, which an encrypted image would never match. With nothing loaded there is
    // nothing to compare, and that is no verified chip.
    const uint32_t size = std::min(CodeSize32(), kRsicvCodeSize);
    if (size == 0) {
        Fail(rvtext::kNoCode);
        return false;
    }
    if (!pack_->ChipConnectAt(CRsicvUsbPack::kDefaultBaud, false)) {
        Fail(rvtext::kConnectFail);
        return false;
    }
    if (hwndMain != nullptr) hwndMain->SetProgressRange(static_cast<int>(size / kCodeBlock));
    std::array<uint8_t, kCodeBlock> back{};
    for (uint32_t offset = 0; offset < size; offset += kCodeBlock) {
        const uint32_t length = std::min(kCodeBlock, size - offset);
        if (!pack_->ChipRead(ProgramAddress() + offset, back.data(), length)) {
            Fail(rvtext::kReadFail);
            return false;
        }
        // Each block is enciphered the same way WriteBlocks writes it, at the same offset, so it
        // compares byte for byte with what the chip holds.
        const std::vector<uint8_t> expected =
            Encrypted() ? Cipher(codeImage.data() + offset, length)
                        : std::vector<uint8_t>(codeImage.begin() + offset,
                                               codeImage.begin() + offset + length);
        // Only `length` bytes are compared, so the unused end of `back` on the last block is
        // ignored.
        if (!std::equal(expected.begin(), expected.end(), back.begin())) {
            Fail(rvtext::kVerifyFail);
            return false;
        }
        if (hwndMain != nullptr) {
            hwndMain->SetProgressPos(static_cast<int>((offset + length) / kCodeBlock));
        }
    }
    return true;
}

bool CRsicvBurner::RunTest() {
    // The test dialog is not part of this product: the test connects and reports.
    LogText(true, Text(rvtext::kStartTest));
    if (!pack_->ChipConnectAt(CRsicvUsbPack::kDefaultBaud, false)) {
        Fail(rvtext::kConnectFail);
        return false;
    }
    LogText(true, Text(rvtext::kTestEnd));
    return true;
}

}  // namespace qk
