// The offline download: the project written into the instrument's storage with the download
// limit, the UID binding and the size checks of each instrument kind. The download tables the
// storage erase takes are kept on this computer until the project is stored whole.

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "arm/arm_burner.h"
#include "arm/arm_texts.h"
#include "burner/device_link.h"
#include "burner/hex_text.h"
#include "burner/log_buffer.h"

namespace qk {

namespace {

// The unit of the storage erase-and-write path. Code, record and tables go in pieces of this size,
// and the progress bar counts code blocks of it, so k in Download is the number of whole 1 KB
// blocks of code.
constexpr uint32_t kStorageBlock = 1024;
constexpr uint32_t kStorageWriteMs = 5000;
constexpr uint32_t kTableWriteMs = 10000;
// Reads of the download tables and of the record head go in 32-byte pieces. Table sizes are
// stepped through by this amount.
constexpr uint32_t kTableReadPiece = 32;
constexpr uint32_t kTableReadMs = 2000;
constexpr uint32_t kVerifyPiece = 64;
constexpr uint32_t kVerifyReadMs = 1000;
// 0x40000 bytes (256 KB) is the most code an instrument whose kind contains "EMUL" accepts.
constexpr uint32_t kEmulCodeLimit = 0x40000;
// Above 0x100000 bytes (1 MB) of code, a "WR" instrument needs an external flash that reports a
// density code of at least kSmallestLargeDensity.
constexpr uint32_t kWrInternalLimit = 0x100000;
constexpr uint8_t kSmallestLargeDensity = 0x16;
// Eight configuration blocks of kWriteBlockBytes each go out through WriteBlock, with a 10 ms Wait
// after each.
constexpr uint32_t kConfigBlocks = 8;
constexpr uint32_t kConfigBlockPause = 10;
constexpr uint8_t kFinishDownloadCommand = 0xE8;
// The chip record's first report of storage data (model name, algorithm code, project
// checksum) is what makes the storage hold a project for the instrument.
constexpr uint32_t kRecordMark = kLinkWriteChunk;

}  // namespace

// The last step of Download, sent after the record mark is in storage. The command carries an
// all-zero report.
bool CArmBurner::FinishDownload() {
    const HidReport zero{};
    return m_pack->OtherCmd(kFinishDownloadCommand, zero);
}

// Both tables are read from storage before counting, and the count changes only the copies held
// here. They reach the instrument through StoreDownloadCounters. If the count table cannot be
// read, the identity table is not read.
bool CArmBurner::CheckDownloadLimit() { return ReadCounterTables() && CountDownload(); }

// Fills downloadCountTable and then downloadIdTable from their storage addresses, 32 bytes at a
// time, with each piece taken through ReadTwice. The first piece that fails stops the read and is
// logged with its address.
bool CArmBurner::ReadCounterTables() {
    const auto read = [this](uint32_t address, uint8_t* out, uint32_t size) {
        for (uint32_t offset = 0; offset < size; offset += kTableReadPiece) {
            const uint32_t at = address + offset;
            const auto piece = [this, at](uint8_t* into) {
                return m_pack->ReadFlash(at, into, kTableReadPiece, kTableReadMs);
            };
            // A table taken wrong would be written back over the instrument's own.
            if (!ReadTwice(at, out + offset, kTableReadPiece, piece)) {
                LogText(true, CLogBuffer::FormatArgs(Pick(atext::kReadAtFail, langId), at,
                                                     kTableReadPiece));
                return false;
            }
        }
        return true;
    };
    return read(astore::kCountTable, downloadCountTable.data(), kArmCountTableSize) &&
           read(astore::kIdTable, downloadIdTable.data(), kArmIdTableSize);
}

// Word 0 of the identity table holds the byte position of the last entry written, and words 1
// onward hold identities. Byte w of the count table is the number of downloads left for word w. A
// zero limit or a zero identity means no limit, and the tables stay as they are. Example with
// limit 3 and a new identity: the entry gets 2, the next downloads take it to 1 and then 0, and
// the one after that fails.
bool CArmBurner::CountDownload() {
    const uint8_t limit = chipRecord[arec::kDownloadLimit];
    const uint32_t identity = Le32(limitStamp, 1);
    if (limit == 0 || identity == 0) return true;
    uint32_t position = Le32(downloadIdTable, 0);
    // A position that is no word of the table (an erased or damaged instrument) starts afresh.
    if (position % 4 != 0 || position >= kArmIdTableSize) position = 0;
    // Only the first word that matches counts. A count of 0, or 0xFF as erased storage reads, is
    // refused as exceeded.
    for (uint32_t word = 1; word < kArmIdTableSize / 4; ++word) {
        if (Le32(downloadIdTable, 4 * word) != identity) continue;
        const uint8_t left = downloadCountTable[word];
        if (left != 0 && left != 0xFF) {
            downloadCountTable[word] = static_cast<uint8_t>(left - 1);
            LogText(true, CLogBuffer::FormatArgs(txt::DownloadsLeftFormat(limitStamp[0], langId),
                                                 limitStamp[0], left - 1));
            return true;
        }
        LogText(true, Text(atext::kDownloadsExceeded));
        return false;
    }
    // A new identity goes in the word after the last one written. Past the last word it wraps to
    // word 1 (position 4), over the oldest entry. A fresh table (position 0) starts at word 1.
    position += 4;
    if (position > kArmIdTableSize - 1) position = 4;
    // This download already uses one, so the new entry starts at limit - 1.
    downloadCountTable[position / 4] = static_cast<uint8_t>(limit - 1);
    PutLe32(downloadIdTable, position, identity);
    PutLe32(downloadIdTable, 0, position);
    LogText(true, CLogBuffer::FormatArgs(txt::DownloadsLeftFormat(limitStamp[0], langId),
                                         limitStamp[0], limit - 1));
    return true;
}

// A record with no bound UIDs, or a count of zero, binds nothing. The count is capped at kMaxUids.
// The first kUidSize bytes of the instrument's reply must equal one of the stored UIDs, and a
// failed UID read counts as not bound.
bool CArmBurner::CheckBoundUid() {
    const size_t count = std::min<size_t>(chipRecord[arec::kUidCount], arec::kMaxUids);
    if (count == 0) return true;
    std::string text;
    HidReport reply{};
    if (m_pack->GetUidBytes(text, reply)) {
        for (size_t i = 0; i < count; ++i) {
            const auto uid = chipRecord.begin() + arec::kUids + i * arec::kUidSize;
            if (std::equal(uid, uid + arec::kUidSize, reply.begin())) return true;
        }
    }
    LogText(true, Text(atext::kUidNotBound));
    return false;
}

bool CArmBurner::StoreDownloadCounters() { return StoreCounterTables(kStorageBlock); }

// Each table is written in writePiece pieces with a 10 s timeout, then read back in 64-byte pieces
// and compared. A difference is logged with the storage address of the first differing byte and
// the written and read values. The count table goes before the identity table.
bool CArmBurner::StoreCounterTables(uint32_t writePiece) {
    const auto store = [this, writePiece](uint32_t address, const uint8_t* table, uint32_t size) {
        for (uint32_t offset = 0; offset < size; offset += writePiece) {
            if (!m_pack->WriteFlash(address + offset, table + offset, writePiece,
                                    kTableWriteMs)) {
                LogText(true, CLogBuffer::FormatArgs(Pick(atext::kWriteAtFail, langId),
                                                     address + offset, writePiece));
                return false;
            }
        }
        std::array<uint8_t, kVerifyPiece> back{};
        for (uint32_t offset = 0; offset < size; offset += kVerifyPiece) {
            if (!m_pack->ReadFlash(address + offset, back.data(), kVerifyPiece, kVerifyReadMs)) {
                LogText(true, CLogBuffer::FormatArgs(Pick(atext::kReadAtFail, langId), address + offset,
                                                     kVerifyPiece));
                return false;
            }
            const auto [wrote, got] = std::mismatch(table + offset, table + offset + kVerifyPiece,
                                                    back.begin());
            if (wrote != table + offset + kVerifyPiece) {
                const auto at = static_cast<uint32_t>(wrote - table);
                LogText(true, CLogBuffer::FormatArgs(Pick(atext::kVerifyAtFail, langId), address + at,
                                                     unsigned{*wrote}, unsigned{*got}));
                return false;
            }
        }
        return true;
    };
    return store(astore::kCountTable, downloadCountTable.data(), kArmCountTableSize) &&
           store(astore::kIdTable, downloadIdTable.data(), kArmIdTableSize);
}

// The UID must read the same twice before it is trusted. Its hex text is the key under which
// counterKeeper_ holds the tables taken out of this instrument.
bool CArmBurner::ReadInstrumentUid(std::string& uid) {
    std::string text;
    HidReport first{};
    HidReport second{};
    if (!m_pack->GetUidBytes(text, first) || !m_pack->GetUidBytes(text, second) ||
        !std::equal(first.begin(), first.begin() + arec::kUidSize, second.begin())) {
        LogText(true, Text(atext::kUidReadFail));
        return false;
    }
    uid = BytesToHexPairs(std::vector<uint8_t>(first.begin(), first.begin() + arec::kUidSize));
    return true;
}

// Only the first 32 bytes of the stored chip record are looked at. A head that reads all 0xFF
// counts as no project, and any other byte counts as a project.
bool CArmBurner::ReadStorageHoldsProject(bool& holds) {
    std::array<uint8_t, kTableReadPiece> head{};
    const auto read = [this](uint8_t* out) {
        return m_pack->ReadFlash(astore::kChipRecord, out, kTableReadPiece, kTableReadMs);
    };
    if (!ReadTwice(astore::kChipRecord, head.data(), kTableReadPiece, read)) {
        LogText(true, CLogBuffer::FormatArgs(Pick(atext::kReadAtFail, langId), astore::kChipRecord,
                                             kTableReadPiece));
        return false;
    }
    holds = std::any_of(head.begin(), head.end(), [](uint8_t b) { return b != 0xFF; });
    return true;
}

// The order matters. The UID and tables are read, the download is counted and checked, the tables
// are kept, then come the erase and the tables written back, then the project and the config
// blocks, and last the record mark and the finish command. Every check comes before the erase, so
// a refused download leaves the storage as it was.
bool CArmBurner::Download() {
    LogText(true, Text(atext::kStartDownload));
    ComputeChecksums(false);
    // The code written is capped at the image size. A final part shorter than 1 KB is still
    // written, but it adds no step to k.
    const uint32_t n = std::min(CodeSize(), kArmCodeImageSize);
    const int k = static_cast<int>(n / kStorageBlock);
    // Every failure ends the same way: full bar, red result, the next Download starts with the
    // erase again.
    const auto fail = [this, k](const TextPair* text) {
        // A null text is for steps that already logged their own reason.
        if (text != nullptr) LogText(true, Text(*text));
        if (hwndMain != nullptr) {
            hwndMain->SetProgressPos(k + 16);
            hwndMain->SetResult(ResultKind::Fail);
        }
        return false;
    };
    // The erase takes the download tables with the project. Until a project is stored whole
    // again they are kept here; a storage that holds none was left so by a download cut short,
    // and its tables are the kept ones.
    std::string uid;
    if (!ReadInstrumentUid(uid)) return fail(nullptr);
    bool fromKept = false;
    // Tables kept for this UID come from an earlier download. If the storage now holds a project,
    // that download finished and the storage's tables are the current ones again, so the kept copy
    // is dropped.
    if (const std::optional<ArmDownloadTables> kept = counterKeeper_.Kept(uid)) {
        bool holds = false;
        if (!ReadStorageHoldsProject(holds)) return fail(nullptr);
        if (holds) {
            counterKeeper_.Release(uid);
        } else {
            downloadCountTable = kept->counts;
            downloadIdTable = kept->identities;
            fromKept = true;
            LogText(true, Text(atext::kCountersTaken));
        }
    }
    if (!fromKept && !ReadCounterTables()) return fail(nullptr);
    // The tables as they were before this count are what gets kept. A download cut after the erase
    // then counts again from the same state on the next try, rather than using up a second
    // download.
    const ArmDownloadTables before{downloadCountTable, downloadIdTable};
    if (!CountDownload()) return fail(nullptr);
    if (deviceKind.find("EMUL") != std::string::npos && n > kEmulCodeLimit) {
        LogText(true, CLogBuffer::FormatArgs(Pick(atext::kEmulLimit, langId), k));
        return fail(nullptr);
    }
    if (deviceKind == "WR" && n > kWrInternalLimit) {
        HidReport reply{};
        const bool answered = pack_->GetExternFlashInfo(reply);
        // No answer shows as density 0 in the message and fails the same way as a small flash.
        const uint8_t density = answered ? reply[kGatFlashDensity] : 0;
        if (!answered || density < kSmallestLargeDensity) {
            LogText(true, CLogBuffer::FormatArgs(Pick(atext::kExternTooSmall, langId), density, k));
            return fail(nullptr);
        }
    }
    // The UID binding is checked after the limit. A refusal here still comes before the erase, so
    // the decremented count never reaches storage.
    if (!CheckBoundUid()) return fail(nullptr);
    // If keeping fails, this is only logged and the download goes on.
    if (!counterKeeper_.Keep(uid, before)) LogText(true, Text(atext::kCountersInMemory));
    if (!m_pack->EraseFlash(0, 0)) return fail(&atext::kEraseStorageFail);
    // The counted tables go back right after the erase, before any project data, so a cut after
    // this point has already used the download.
    if (!StoreDownloadCounters()) return fail(&atext::kWriteStorageFail);

    // The bar has k + 16 steps. The record starts at 0 and its remainder at 1, the option image at
    // 3, the layout at 4, the code at 8 onward (one step per 1 KB), and the config blocks at k + 8
    // to k + 15. The page CRCs and the mark move nothing.
    if (hwndMain != nullptr) hwndMain->SetProgressRange(k + 16);
    // Writes in 1 KB pieces, with the last one shorter when size is not a multiple. A negative
    // progress writes without moving the bar.
    const auto write = [this](uint32_t address, const uint8_t* data, uint32_t size, int progress) {
        for (uint32_t offset = 0; offset < size; offset += kStorageBlock) {
            const uint32_t piece = std::min(kStorageBlock, size - offset);
            if (!m_pack->WriteFlash(address + offset, data + offset, piece, kStorageWriteMs)) {
                LogText(true, CLogBuffer::FormatArgs(Pick(atext::kWriteAtFail, langId),
                                                     address + offset, piece));
                return false;
            }
            if (hwndMain != nullptr && progress >= 0) {
                hwndMain->SetProgressPos(progress + static_cast<int>(offset / kStorageBlock));
            }
        }
        return true;
    };
    // The erase cleared the record's mark with everything else; the mark goes in last, after
    // the configuration blocks, in one report: a download cut anywhere leaves storage that
    // holds no project, never one made of parts of two. The rest of the record goes in the
    // same reports as ever.
    if (!write(astore::kChipRecord + kRecordMark, chipRecord.data() + kRecordMark,
               kStorageBlock - kRecordMark, 0) ||
        !write(astore::kChipRecord + kStorageBlock, chipRecord.data() + kStorageBlock,
               arec::kSize - kStorageBlock, 1) ||
        !write(astore::kOptionImage, optionImage.data(), kArmOptionImageSize, 3) ||
        !write(astore::kLayoutBlock, layoutBlock.data(), alayout::kSize, 4) ||
        !write(astore::kPageCrcs, pageCrcTable.data(), kArmPageCrcSize, -1) ||
        !write(astore::kCodeImage, codeImage.data(), n, 8)) {
        return fail(&atext::kWriteStorageFail);
    }
    for (uint32_t block = 0; block < kConfigBlocks; ++block) {
        // Block offsets are 16-bit byte offsets into configBlock: 0, kWriteBlockBytes, 2 ×
        // kWriteBlockBytes and so on.
        const auto offset = static_cast<uint16_t>(block * kWriteBlockBytes);
        std::span<const uint8_t, kWriteBlockBytes> bytes(configBlock.data() + offset,
                                                         kWriteBlockBytes);
        if (!m_pack->WriteBlock(offset, bytes, kWriteBlockBytes, kStorageWriteMs)) {
            return fail(&atext::kWriteStorageFail);
        }
        Wait(kConfigBlockPause);
        if (hwndMain != nullptr) hwndMain->SetProgressPos(static_cast<int>(block) + k + 8);
    }
    // Only these first kRecordMark bytes of the record are left from the writes above. With them
    // in, the storage holds a project.
    if (!write(astore::kChipRecord, chipRecord.data(), kRecordMark, -1)) {
        return fail(&atext::kWriteStorageFail);
    }
    // The release comes before the finish command. Once the mark is stored,
    // ReadStorageHoldsProject would see the project anyway, so the kept tables are no longer
    // needed even if the finish fails.
    counterKeeper_.Release(uid);
    if (!FinishDownload()) return fail(&atext::kFinishDownloadFail);
    if (hwndMain != nullptr) hwndMain->SetProgressPos(k + 16);
    LogText(true, Text(atext::kDownloadFinished));
    if (hwndMain != nullptr) hwndMain->SetResult(ResultKind::Pass);
    return true;
}

}  // namespace qk
