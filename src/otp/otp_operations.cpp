// OTP operations with a connected chip: the automatic program (download, then on the probe one
// chip programmed), the chip read and the version query.

#include <algorithm>
#include <cstdarg>

#include "burner/log_buffer.h"
#include "burner/wait_bound.h"
#include "formats/crc16.h"
#include "otp/otp_burner.h"
#include "otp/otp_texts.h"

namespace qk {
namespace {

constexpr int kStartTries = 20;
constexpr int kOtpResultReads = 60;
constexpr uint32_t kResultMs = 1000;
// CMD_PROGRAM's result "Err.3": the code did not go into the chip, as on a one-time chip that
// holds code already.
constexpr uint8_t kProgramFailedCode = 3;
constexpr int kStatusPolls = 50;
constexpr uint32_t kVersionMs = 2000;

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = CLogBuffer::Format(format, args);
    va_end(args);
    return text;
}

}  // namespace

bool COtpBurner::ProgramOnProbe(int reads) {
    COtpUsbPack& pack = OtpPack();
    if (!WriteAlgorithm(true)) return false;
    if (!pack.SendCommand(ocmd::CMD_PROGRAM)) {
        LogText(true, Pick(otext::kProgramFail, langId));
        return false;
    }
    LogText(true, Pick(otext::kStartBurning, langId));
    uint8_t started = 0xFF;
    if (!pack.ReadStatus(&started, 1, kStartTries) || started != 0) {
        LogText(true, Pick(otext::kProgramFail, langId));
        return false;
    }
    if (hwndMain != nullptr) hwndMain->SetProgressRange(reads);
    // A report arriving on the last read comes too late: the operation has timed out. That read
    // is still made, so that a late report does not stay queued for the next operation.
    for (int i = 0; i < reads; ++i) {
        if (hwndMain != nullptr) hwndMain->SetProgressPos(i + 1);
        HidReport report{};
        if (!Link().HidRead(report.data(), static_cast<uint32_t>(report.size()), kResultMs) ||
            i + 1 == reads) {
            continue;
        }
        if (report[0] == 0) {
            LogText(true, Pick(otext::kBurnCompleted, langId));
            return true;
        }
        const uint8_t code = report[1];
        LogText(true, Pick(code < 16 ? otext::kProgramResult[code] : otext::kEmulatorFail, langId));
        if (code == kProgramFailedCode && !IsMtp()) LogText(true, Pick(otext::kNewChipHint, langId));
        return false;
    }
    LogText(true, Pick(otext::kTimeout, langId));
    return false;
}

bool COtpBurner::AutoProgram() {
    bool ok = DownloadSteps();
    if (ok) ok = IsWr() ? FinishDownload() : ProgramOnProbe(kOtpResultReads);
    Result(ok);
    return ok;
}

bool COtpBurner::Read(int32_t, std::span<uint8_t>, int32_t) { return ReadChip(); }

bool COtpBurner::CheckReadableSize() {
    if (CodeWords() <= ostore::kReadableWords) return true;
    Logf(Pick(otext::kReadTooLarge, langId), CodeWords());
    Fail();
    return false;
}

bool COtpBurner::ReadChip() {
    COtpUsbPack& pack = OtpPack();
    if (hwndMain != nullptr) hwndMain->SetResult(ResultKind::Wait);
    if (!CheckReadableSize()) return false;
    const auto failed = [this](const TextPair& text) {
        LogText(true, Pick(text, langId));
        Fail();
        return false;
    };
    std::vector<uint8_t> buffer(kOtpCodeBytes, 0);
    if (!LoadCif()) return failed(otext::kCifFail);
    Logf(Pick(otext::kFirmwareVersion, langId), GetFirmwareVersion().c_str());
    if (!pack.SendFeature(std::span<const uint8_t, 32>(cifImage.data(), 32))) {
        return failed(otext::kFeatureFail);
    }
    if (!pack.PowerOn(std::span<const uint8_t, 5>(PassWord))) return failed(otext::kPowerOnFail);
    Wait(200);
    // One whole wait: a silent probe ends the poll long before its 50 status questions (of up
    // to four 2 s reads each) are used up.
    const auto ready = [&] {
        if (isZc103) return true;
        return RetryWithin(Link().Waits(), kStatusPolls, [&] {
            if (pack.GetStatus() == 1) return true;
            Wait(10);
            return false;
        });
    };
    if (!ready()) return failed(otext::kGetStatusFail);
    const size_t chunks = CodeWords() / 16;
    if (hwndMain != nullptr) hwndMain->SetProgressRange(static_cast<int>(chunks));
    // Every piece is read twice (ReadAgreed): what the read shows is what the chip holds.
    const auto readCode = [&](uint32_t address, uint8_t* destination) {
        return ReadAgreed(destination, 32,
                          [&](uint8_t* to) { return pack.ReadCode(address, 0, to, 32, 0); });
    };
    for (size_t c = 0; c < chunks; ++c) {
        if (!readCode(static_cast<uint32_t>(32 * c), buffer.data() + 32 * c)) {
            return failed(otext::kReadCodeFail);
        }
        if (hwndMain != nullptr) hwndMain->SetProgressPos(static_cast<int>(c + 1));
    }
    readBack = buffer;
    std::array<uint8_t, 32> options{};
    if (!readCode(kOptionBase, options.data())) return failed(otext::kReadOptionFail);
    Wait(100);
    if (!ready()) return failed(otext::kGetStatusFail);
    if (!pack.PowerOff()) return failed(otext::kPowerOffFail);

    const auto option = [&](size_t k) { return otple::Get16(&options[2 * k]); };
    // The code rows first, right under the column header; the option words after them in rows
    // of their own addresses, then the checksums.
    std::string text = "CODE:\r\n" + CodeDump(buffer.data(), CodeWords(), true);
    text += "\r\nOPTION:\r\n" + CodeDump(options.data(), head::kOptionWords, true, kOptionBase);
    text += "\r\n";
    const uint16_t crc = Crc16Xmodem(buffer.data(), CodeBytes());
    text += Printf(Pick(otext::kCodeChecksum, langId), crc) + "\r\n";
    const unsigned signature = (option(8) & 0xFF) | ((option(9) & 0xFF) << 8);
    text += Printf(Pick(otext::kChipSignature, langId), signature) + "\r\n";
    text += Printf(Pick(otext::kFtSignature, langId), option(14)) + "\r\n";
    text += Printf(Pick(otext::kCpSignature, langId), option(15)) + "\r\n";
    if (hwndMain != nullptr) hwndMain->SetMemoryText(text);
    Result(true);
    if (burnMode == kModeService) {
        for (size_t k = 0; k < head::kOptionWords; ++k) serviceRecord.options[k] = option(k);
        serviceRecord.openShort = OpenShort;
        serviceRecord.blank = Blank();
        serviceRecord.descriptionPath = descriptionPath.string();
        serviceRecordReady = true;
        if (hwndMain != nullptr) hwndMain->ShowReadBackView(EncodeOtpServiceRecord(serviceRecord));
    }
    return true;
}

bool COtpBurner::QueryVersion() {
    HidReport request{};
    request[0] = ocmd::CMD_GET_VERSION;
    HidReport reply{};
    if (!m_pack->SendReport(request, 1000) || !m_pack->ReceiveReport(reply, kVersionMs)) {
        LogText(true, Pick(otext::kVersionFail, langId));
        return false;
    }
    std::string version;
    for (size_t i = 0; i < 32 && reply[i] != 0; ++i) version += static_cast<char>(reply[i]);
    Logf(Pick(otext::kFirmwareVersion, langId), version.c_str());
    std::string id = "ID:";
    for (size_t i = 9; i < 21; ++i) id += Printf(" %02X", reply[i]);
    LogText(true, id);
    return true;
}

}  // namespace qk
