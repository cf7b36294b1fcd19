// The offline download of an OTP project into the instrument, its burn restrictions (instrument
// binding and download limit), and the programming statistics.

#include <algorithm>
#include <cstring>

#include "otp/otp_burner.h"
#include "otp/otp_checksums.h"
#include "otp/otp_texts.h"

namespace qk {
namespace {

constexpr uint32_t kPiece = ocmd::kChunk;
constexpr uint32_t kOtpProgressExtra = 188;
constexpr int kOperNumTries = 10;

// Copies the 12 UID bytes into the front of a zeroed HID report, so that FormatUid renders a
// stored UID in the same text form that GetUid returns for the connected instrument.
std::string UidText(const std::array<uint8_t, kUidSize>& uid) {
    HidReport reply{};
    std::copy(uid.begin(), uid.end(), reply.begin());
    return CUsbPackage::FormatUid(reply);
}

}  // namespace

// Fills `destination` with the first read and accepts it only if a second read into a scratch
// buffer of `length` bytes matches it byte for byte. If the first read fails, no second read is
// made. The callback must fill exactly `length` bytes.
bool COtpBurner::ReadAgreed(uint8_t* destination, uint32_t length,
                            const std::function<bool(uint8_t*)>& read) {
    std::vector<uint8_t> again(length);
    return read(destination) && read(again.data()) &&
           std::equal(again.begin(), again.end(), destination);
}

// Writes in pieces of kPiece bytes (the last piece may be shorter), then reads the whole range
// back and compares it. Any failed transfer or the first differing byte is logged with its address
// and ends the write with false. A zero length writes nothing and passes.
bool COtpBurner::WriteChecked(uint32_t address, const uint8_t* data, uint32_t length) {
    COtpUsbPack& pack = OtpPack();
    for (uint32_t at = 0; at < length; at += kPiece) {
        const uint32_t n = std::min(kPiece, length - at);
        if (!pack.WriteFlash(address + at, data + at, n, 0)) {
            Logf(Pick(otext::kWriteAt, langId), address + at, n);
            return false;
        }
    }
    std::vector<uint8_t> back(length);
    for (uint32_t at = 0; at < length; at += kPiece) {
        const uint32_t n = std::min(kPiece, length - at);
        if (!pack.ReadFlash(address + at, back.data() + at, n, 0)) {
            Logf(Pick(otext::kReadAt, langId), address + at, n);
            return false;
        }
    }
    for (uint32_t i = 0; i < length; ++i) {
        if (back[i] != data[i]) {
            Logf(Pick(otext::kVerifyByte, langId), address + i, back[i]);
            return false;
        }
    }
    return true;
}

// The word goes out little-endian. The value read back is compared as a whole word, and a mismatch
// logs the word that was read.
bool COtpBurner::WriteChecked16(uint32_t address, uint16_t value) {
    uint8_t bytes[2];
    otple::Put16(bytes, value);
    if (!OtpPack().WriteFlash(address, bytes, 2, 0)) {
        Logf(Pick(otext::kWriteAt, langId), address, 2u);
        return false;
    }
    uint8_t back[2] = {};
    if (!OtpPack().ReadFlash(address, back, 2, 0)) {
        Logf(Pick(otext::kReadAt, langId), address, 2u);
        return false;
    }
    if (otple::Get16(back) != value) {
        Logf(Pick(otext::kVerifyWord, langId), address, otple::Get16(back));
        return false;
    }
    return true;
}

bool COtpBurner::WriteSection(const TextPair& start, const TextPair& done, uint32_t address,
                              const uint8_t* data, uint32_t length) {
    LogText(true, Pick(start, langId));
    if (!WriteChecked(address, data, length)) return false;
    LogText(true, Pick(done, langId));
    return true;
}

// Works like WriteChecked, but advances `progress` once per piece written and once per piece read.
// A section of N pieces therefore moves the bar by 2N.
bool COtpBurner::WriteLong(uint32_t address, const uint8_t* data, uint32_t length, int& progress) {
    COtpUsbPack& pack = OtpPack();
    for (uint32_t at = 0; at < length; at += kPiece) {
        const uint32_t n = std::min(kPiece, length - at);
        if (!pack.WriteFlash(address + at, data + at, n, 0)) {
            Logf(Pick(otext::kWriteAt, langId), address + at, n);
            return false;
        }
        if (hwndMain != nullptr) hwndMain->SetProgressPos(++progress);
    }
    std::vector<uint8_t> back(length);
    for (uint32_t at = 0; at < length; at += kPiece) {
        const uint32_t n = std::min(kPiece, length - at);
        if (!pack.ReadFlash(address + at, back.data() + at, n, 0)) {
            Logf(Pick(otext::kReadAt, langId), address + at, n);
            return false;
        }
        if (hwndMain != nullptr) hwndMain->SetProgressPos(++progress);
    }
    for (uint32_t i = 0; i < length; ++i) {
        if (back[i] != data[i]) {
            Logf(Pick(otext::kVerifyByte, langId), address + i, back[i]);
            return false;
        }
    }
    return true;
}

bool COtpBurner::WriteProjectImage() {
    int progress = 0;
    // Only WriteLong moves the bar, for the code and the CIF. For example, 0x1000 code words give
    // 0x1000 / 16 * 2 + 188 = 700 steps.
    progressTotal = CodeWords() / 16 * 2 + static_cast<int>(kOtpProgressExtra);
    if (hwndMain != nullptr) hwndMain->SetProgressRange(progressTotal);
    // Only the first half of HEAD goes here. WriteSignedRecord writes the second half at kHeadTail
    // after the checksum.
    if (!WriteSection(otext::kHeadStart, otext::kHeadDone, ostore::kHead, HEAD.data(), head::kHalf)) {
        return false;
    }
    LogText(true, Pick(otext::kCodeStart, langId));
    uint32_t address = ostore::kCode;
    if (!WriteLong(address, CODE.data(), CodeBytes(), progress)) return false;
    LogText(true, Pick(otext::kCodeDone, langId));
    // The signed record starts directly after the last code byte, so its addresses depend on
    // CodeWords().
    address += CodeBytes();

    // The identity is computed once, because it is both written into the record and folded into
    // the checksum.
    const uint16_t identity = OtpIdentity(*this);
    return WriteSignedRecord(address, identity, static_cast<uint32_t>(OtpRollingSize(*this)),
                             OtpCheckSum(*this, identity), progress);
}

// Lays out, from `address`: identity (2 bytes), calibration header (4), up to 8 items of 12 bytes,
// open/short block (10), the rolling code only when its flag is set, and the checksum (2). For
// example, with 3 items and no rolling code, the checksum sits 2 + 4 + 36 + 10 = 52 bytes after
// the code.
bool COtpBurner::WriteSignedRecord(uint32_t address, uint16_t identity, uint32_t rollingSize,
                                   uint16_t checksum, int& progress) {
    LogText(true, Pick(otext::kSignatureStart, langId));
    if (!WriteChecked16(address, identity)) return false;
    LogText(true, Pick(otext::kSignatureDone, langId));
    address += 2;

    LogText(true, Pick(otext::kCalibStart, langId));
    if (!WriteChecked(address, CaliBrate.data(), calib::kSize)) return false;
    address += calib::kSize;
    // The header's count byte can say up to 255, but at most kMaxItems items are written.
    for (size_t i = 0; i < std::min(CalibCount(), calib::kMaxItems); ++i) {
        if (!WriteChecked(address, CalibrateInfo[i].bytes.data(), calib::kItemSize)) return false;
        address += calib::kItemSize;
    }
    LogText(true, Pick(otext::kCalibDone, langId));

    if (!WriteSection(otext::kOsStart, otext::kOsDone, address, OpenShort.data(), kOpenShortSize)) {
        return false;
    }
    address += kOpenShortSize;
    // Without the rolling flag, the address is not advanced, so the checksum follows the
    // open/short block directly.
    if ((Flags() & head::kFlagRolling) != 0) {
        if (!WriteSection(otext::kRollingStart, otext::kRollingDone, address, RolCode.data(),
                          rollingSize)) {
            return false;
        }
        address += rollingSize;
    }
    LogText(true, Pick(otext::kChecksumStart, langId));
    if (!WriteChecked16(address, checksum)) return false;
    LogText(true, Pick(otext::kChecksumDone, langId));

    if (!WriteChecked(ostore::kHeadTail, HEAD.data() + head::kHalf, head::kHalf)) return false;
    LogText(true, Pick(otext::kCifStart, langId));
    if (!WriteLong(ostore::kCif, cifImage.data(), kCifSize, progress)) return false;
    LogText(true, Pick(otext::kCifDone, langId));
    return true;
}

// An empty UID list means the project is bound to no instrument. Otherwise a failed UID query
// refuses the download, and any listed UID that matches the instrument's text allows it.
bool COtpBurner::CheckBinding() {
    if (WR_ID.empty()) return true;
    std::string text;
    if (!m_pack->GetUid(text)) return false;
    return std::any_of(WR_ID.begin(), WR_ID.end(),
                       [&](const auto& uid) { return UidText(uid) == text; });
}

// The tables are written back whole, so every piece is read twice: a piece that came back
// changed would otherwise overwrite the entries of other projects.
bool COtpBurner::CheckDownloadLimit() {
    COtpUsbPack& pack = OtpPack();
    // Tables are read in whole kPiece pieces, so each table size must be a multiple of kPiece.
    const auto readTable = [&](uint32_t base, uint8_t* table, uint32_t size) {
        for (uint32_t at = 0; at < size; at += kPiece) {
            const auto read = [&](uint8_t* to) { return pack.ReadFlash(base + at, to, kPiece, 0); };
            if (!ReadAgreed(table + at, kPiece, read)) {
                Logf(Pick(otext::kReadAt, langId), base + at, kPiece);
                return false;
            }
        }
        return true;
    };
    if (!readTable(ostore::kStamps, stampTable.data(), ostore::kStampsSize) ||
        !readTable(ostore::kCounters, counterTable.data(), ostore::kCountersSize)) {
        return false;
    }
    // With no per-project limit, the tables are still read, so that WriteDownloadTables writes
    // them back unchanged.
    if (downloadLimit == 0) return true;
    // The first stamp slot holds the byte offset of the newest entry. An erased value (all ones)
    // counts as offset 0.
    uint32_t newest = otple::Get32(&stampTable[0]);
    if (newest == 0xFFFFFFFF) newest = 0;
    size_t entry = 0;
    // Entries begin at slot 1. The first slot whose stamp equals this project's stamp is its
    // entry.
    for (size_t k = 1; k < ostore::kStampEntries; ++k) {
        if (otple::Get32(&stampTable[4 * k]) == stamp) {
            entry = k;
            break;
        }
    }
    if (entry != 0) {
        uint8_t& left = counterTable[entry];
        // A counter of 0, or an erased 0xFF, means no downloads are left. Otherwise one download
        // is used up.
        if (left == 0 || left == 0xFF) {
            Logf(Pick(otext::kLimitExceeded, langId), downloadLimit);
            return false;
        }
        --left;
    } else {
        // A project without an entry takes the slot after the newest, wrapping to slot 1 at the
        // table end and overwriting that slot's project. For example, newest 8 gives offset 12 and
        // entry 3, and a limit of 5 stores 4 downloads left.
        newest += 4;
        if (newest >= ostore::kStampsSize) newest = 4;
        entry = newest / 4;
        counterTable[entry] = static_cast<uint8_t>(downloadLimit - 1);
        otple::Put32(&stampTable[4 * entry], stamp);
    }
    // The newest offset is stored back even when an existing entry was used; it is then unchanged.
    otple::Put32(&stampTable[0], newest);
    char text[160];
    // The text is only prepared here. DownloadSteps logs it after the tables have been written.
    std::snprintf(text, sizeof text, txt::DownloadsLeftFormat(downloadLimit, langId), downloadLimit,
                  counterTable[entry]);
    downloadLimitText = text;
    return true;
}

// Writes the counters and then the stamps, each in whole pieces with a full read-back. The tables
// are compared as 32-bit words, and a mismatch logs the address, the written word and the read
// word.
bool COtpBurner::WriteDownloadTables() {
    COtpUsbPack& pack = OtpPack();
    const auto writeTable = [&](uint32_t base, const uint8_t* data, uint32_t size) {
        for (uint32_t at = 0; at < size; at += kPiece) {
            if (!pack.WriteFlash(base + at, data + at, kPiece, 0)) {
                Logf(Pick(otext::kWriteAt, langId), base + at, kPiece);
                return false;
            }
        }
        std::vector<uint8_t> back(size);
        for (uint32_t at = 0; at < size; at += kPiece) {
            if (!pack.ReadFlash(base + at, back.data() + at, kPiece, 0)) {
                Logf(Pick(otext::kReadAt, langId), base + at, kPiece);
                return false;
            }
        }
        for (uint32_t at = 0; at < size; at += 4) {
            const uint32_t written = otple::Get32(data + at);
            const uint32_t read = otple::Get32(back.data() + at);
            if (written != read) {
                Logf(Pick(otext::kVerifyTable, langId), base + at, written, read);
                return false;
            }
        }
        return true;
    };
    return writeTable(ostore::kCounters, counterTable.data(), ostore::kCountersSize) &&
           writeTable(ostore::kStamps, stampTable.data(), ostore::kStampsSize);
}

// The instrument programs from its storage only while the algorithm block names an algorithm.
// A download clears that block before its first storage write (on the WR with the 256-byte
// parameter block, which covers it; on the probe with the same 32 zero bytes) and writes it
// last: cut anywhere, it leaves an instrument that programs nothing, never parts of two
// projects.
bool COtpBurner::ClearAlgorithm() {
    // On the WR, the whole parameter block is written with its first four bytes 0xFF and the rest
    // zero. On the probe, only the 32-byte algorithm block is zeroed.
    COtpUsbPack& pack = OtpPack();
    if (IsWr()) {
        std::array<uint8_t, ostore::kParamBlockSize> block{};
        std::fill_n(block.begin(), 4, 0xFF);
        if (!pack.WriteParam(ostore::kParamBlock, block.data(), block.size())) {
            Logf(Pick(otext::kWriteAt, langId), ostore::kParamBlock, ostore::kParamBlockSize);
            return false;
        }
        return true;
    }
    const std::array<uint8_t, 32> cleared{};
    if (!pack.WriteParam(ostore::kAlgorithm, cleared.data(), cleared.size())) {
        Logf(Pick(otext::kWriteAt, langId), ostore::kAlgorithm, 32u);
        return false;
    }
    return true;
}

// Byte 0 picks the algorithm for the family and variant. Bytes 1 to 3 are 0xFF and the rest zero,
// except for an OTP chip on the probe, where all 31 following bytes are 0xFF.
bool COtpBurner::WriteAlgorithm(bool probe) {
    std::array<uint8_t, 32> algorithm{};
    if (isMtp) {
        algorithm[0] = iszc101 ? ostore::kAlgoZc101 : ostore::kAlgoMtp;
    } else {
        algorithm[0] = isZc103 ? ostore::kAlgoZc103 : ostore::kAlgoOtp;
    }
    const size_t ffEnd = (!isMtp && probe) ? algorithm.size() : 4;
    std::fill(algorithm.begin() + 1, algorithm.begin() + static_cast<std::ptrdiff_t>(ffEnd), 0xFF);
    if (!OtpPack().WriteParam(ostore::kAlgorithm, algorithm.data(), algorithm.size())) {
        Logf(Pick(otext::kWriteAt, langId), ostore::kAlgorithm, 32u);
        return false;
    }
    return true;
}

bool COtpBurner::FinishDownload() {
    // The WR gets the non-probe form of the algorithm block, any other instrument the probe form;
    // a soft reset follows it.
    if (!WriteAlgorithm(!IsWr())) return false;
    if (!OtpPack().SendCommand(ocmd::CMD_SoftReset)) {
        LogText(true, Pick(otext::kSoftResetFail, langId));
        return false;
    }
    return true;
}

// Steps up to the download tables, shared by Download and AutoProgram.
bool COtpBurner::DownloadSteps() {
    if (hwndMain != nullptr) {
        hwndMain->SetResult(ResultKind::Wait);
        hwndMain->LogText(false, "CLEAR");
    }
    if (!LoadCif()) {
        LogText(true, Pick(otext::kCifFail, langId));
        return false;
    }
    // Every section is read back through one 16 KB buffer; larger images are refused before
    // anything is written.
    if (CodeWords() > ostore::kReadBackLimit / 2) {
        Logf(Pick(otext::kTooManyWords, langId), CodeWords());
        return false;
    }
    if (isMtp && MtpEepromBytes(*this, *this) > ostore::kMtpEepromBlock - mparam::kSize) {
        Logf(Pick(otext::kEepromTooLarge, langId),
             static_cast<unsigned>(MtpEepromBytes(*this, *this)));
        return false;
    }
    if (!isMtp) Logf(Pick(otext::kFirmwareVersion, langId), GetFirmwareVersion().c_str());
    if (!CheckBinding()) {
        LogText(true, Pick(otext::kNotBound, langId));
        return false;
    }
    // Cleared so that a text left from an earlier download is never logged for this one.
    downloadLimitText.clear();
    // The limit is checked, and the tables are changed in memory only, before any storage write. A
    // refused download leaves the instrument untouched.
    if (ProgramLimit() != 0 && !CheckDownloadLimit()) return false;
    if (!ClearAlgorithm() || !WriteProjectImage()) return false;
    if (ProgramLimit() != 0) {
        // The tables go back only after the image was written and verified, so a failed image
        // write does not use up a download.
        if (!WriteDownloadTables()) return false;
        if (downloadLimit != 0) LogText(true, downloadLimitText);
    }
    return true;
}

bool COtpBurner::Download() {
    // FinishDownload runs only after all steps succeeded. On success the bar is set to its full
    // total, whatever count the sections reached.
    const bool ok = DownloadSteps() && FinishDownload();
    if (ok && hwndMain != nullptr) {
        hwndMain->SetProgressPos(progressTotal);
        hwndMain->SetResult(ResultKind::Pass);
    }
    if (!ok) Fail();
    return ok;
}

// Each query sends the 2-byte request and reads an 8-byte status with up to kOperNumTries tries.
// ReadAgreed makes two queries and accepts only identical replies.
bool COtpBurner::ReadStatistics() {
    if (hwndMain != nullptr) {
        hwndMain->SetResult(ResultKind::Wait);
        hwndMain->LogText(false, "CLEAR");
    }
    Logf(Pick(otext::kFirmwareVersion, langId), GetFirmwareVersion().c_str());
    const uint8_t request[2] = {ocmd::CMD_GET_OPER_NUM, ocmd::kOperNumSelector};
    uint8_t reply[8] = {};
    const auto query = [&](uint8_t* to) {
        return OtpPack().SendRaw(request, 2) && OtpPack().ReadStatus(to, 8, kOperNumTries);
    };
    if (!ReadAgreed(reply, 8, query)) {
        LogText(true, Pick(otext::kOperNumFail, langId));
        Fail();
        return false;
    }
    const uint32_t total = otple::Get32(reply);
    const uint32_t passed = otple::Get32(reply + 4);
    // Yield is passed / total as a percentage, and 0 when nothing was counted. For example, total
    // 200 and passed 190 give 95.0.
    const double yield = total == 0 ? 0.0 : passed * 100.0 / total;
    Logf(Pick(otext::kStatistics, langId), static_cast<int>(total), static_cast<int>(passed), yield);
    Result(true);
    return true;
}

}  // namespace qk
