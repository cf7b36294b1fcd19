// Writing the current FLASH project into an instrument's storage for offline production, with
// the download-count tables and the instrument binding.

#include <algorithm>
#include <cstring>

#include "burner/log_buffer.h"
#include "flash/flash_burner.h"
#include "flash/flash_checksums.h"
#include "flash/flash_texts.h"

namespace qk {
namespace {

// Code image unit of WriteCodeImage: whole blocks of this size go first, then one shorter rest. A
// ROM size of 0x2A00 gives two blocks (0x2000 bytes) and a rest of 0xA00.
constexpr uint32_t kCodeBlock = 4096;
// The limit tables travel in 32-byte pieces, both when ReadLimitTables reads them and when
// WriteLimitTables writes them and reads them back.
constexpr uint32_t kPiece = 32;

// The download-limit message (numbered text 142, English in both languages).
constexpr const char* kDownloadsExceeded =
    "The number of downloads has exceeded the maximum limit %d, please regenerate the file!";
// Instrument EEPROM texts (numbered texts 51-53).
constexpr const char* kEepromWriteFail = "Failed to write the instrument EEPROM!";
constexpr const char* kEepromReadFail = "Failed to read the instrument EEPROM!";
constexpr const char* kEepromVerifyFail = "Failed to verify the instrument EEPROM!";

}  // namespace

// Writes the bytes, reads the same range back into a zero-filled buffer and compares the two. Each
// of the three stages reports its own text through Fail and stops, so callers pass the write, read
// and verify texts of the area they store.
bool CFlashBurner::WriteAndCheck(uint32_t address, const uint8_t* data, uint32_t length,
                                 const char* writeFail, const char* readFail,
                                 const char* verifyFail) {
    if (!pack_->StorageWrite(address, data, length)) {
        Fail(writeFail);
        return false;
    }
    std::vector<uint8_t> back(length, 0);
    if (!pack_->StorageRead(address, back.data(), length)) {
        Fail(readFail);
        return false;
    }
    if (std::memcmp(back.data(), data, length) != 0) {
        Fail(verifyFail);
        return false;
    }
    return true;
}

// Loads the count and identity tables from the instrument. When a download limit is set, it then
// charges this download against the project's entry. The tables change only in memory here;
// WriteLimitTables later puts them back in the instrument.
bool CFlashBurner::ReadLimitTables() {
    // The tables go back into the instrument at the end of the download: a byte read wrong would
    // be stored as the instrument's count.
    struct Table {
        uint32_t address;
        std::span<uint8_t> bytes;
    };
    // The spans cover the member tables, so every piece read lands straight in downloadCountTable
    // and downloadIdTable.
    const Table tables[2] = {{storageBase + fstore::kCountTable, downloadCountTable},
                             {storageBase + fstore::kIdTable, downloadIdTable}};
    for (const Table& t : tables) {
        for (uint32_t at = 0; at < t.bytes.size(); at += kPiece) {
            const uint32_t address = t.address + at;
            if (!ReadTwice(t.bytes.subspan(at, kPiece), [&](uint8_t* into) {
                    return pack_->StorageRead(address, into, kPiece);
                })) {
                Failf(Pick(ftext::kStorageReadAt, langId), address, kPiece);
                return false;
            }
        }
    }
    const uint8_t downloadLimit = limitBlock[limit::kDownloadLimit];
    // A limit of 0 means no limit: the tables are still read so they can be written back
    // unchanged, and no entry is charged.
    if (downloadLimit == 0) return true;

    // The write position comes from the instrument: anything but a multiple of 4 inside the
    // table (a fresh instrument's 0xFFFFFFFF, a damaged table) starts the table afresh, so no
    // entry is ever written outside it or across two entries.
    uint32_t position = ReadLe32(&downloadIdTable[0]);
    if (position % 4 != 0 || position > fstore::kIdTableSize - 4) position = 0;
    // Slot 0 of the identity table holds the write position and slots 1 onwards hold project
    // identities. The count for slot k sits at downloadCountTable[k].
    const uint32_t identity = ReadLe32(&limitBlock[limit::kProjectIdentity]);
    // A project already listed uses its own slot. It fails when none are left (a count of 0 or
    // 0xFF); otherwise it loses one download.
    for (uint32_t k = 1; k < fstore::kIdTableSize / 4; ++k) {
        if (ReadLe32(&downloadIdTable[4 * k]) != identity) continue;
        uint8_t& left = downloadCountTable[k];
        if (left == 0 || left == 0xFF) {
            Failf(kDownloadsExceeded, downloadLimit);
            return false;
        }
        --left;
        LogPrintf(true, txt::DownloadsLeftFormat(downloadLimit, langId), downloadLimit, left);
        return true;
    }
    // A new project takes the slot after the last one written, wrapping to slot 1 past the end and
    // replacing that slot's entry. From position 0 it gets slot 1 (byte 4). Its count starts at
    // the limit less this download, so a limit of 5 stores 4.
    position += 4;
    if (position > fstore::kIdTableSize - 4) position = 4;
    WriteLe32(&downloadIdTable[0], position);
    downloadCountTable[position / 4] = static_cast<uint8_t>(downloadLimit - 1);
    WriteLe32(&downloadIdTable[position], identity);
    LogPrintf(true, txt::DownloadsLeftFormat(downloadLimit, langId), downloadLimit,
              downloadLimit - 1);
    return true;
}

// Passes when the limit block lists no UIDs; the count is capped at kMaxUids. Otherwise logs each
// listed 12-byte UID as "NN: XX XX ..." until one matches the instrument UID held in programInfo,
// and fails when none does.
bool CFlashBurner::CheckInstrumentUid() {
    const size_t count = std::min<size_t>(limitBlock[limit::kUidCount], limit::kMaxUids);
    if (count == 0) return true;
    const uint8_t* uid = &programInfo.bytes[pinfo::kInstrumentUid];
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* entry = &limitBlock[limit::kUidList + 12 * i];
        std::string line = CLogBuffer::FormatArgs("%02d:", static_cast<int>(i));
        for (size_t j = 0; j < 12; ++j) line += CLogBuffer::FormatArgs(" %02X", entry[j]);
        LogText(true, line);
        if (std::memcmp(entry, uid, 12) == 0) return true;
    }
    return false;
}

// Reads the instrument UID into programInfo, where it stays and is stored with the parameter block
// by WriteProgramInfo later in the download. It then requires that UID to be in the limit block's
// list.
bool CFlashBurner::TakeInstrumentUid() {
    std::string text;
    HidReport reply{};
    if (!pack_->GetUidBytes(text, reply)) {
        Fail(Pick(ftext::kWriteInfoFail, langId));
        return false;
    }
    std::copy_n(reply.begin(), pinfo::kInstrumentUidSize,
                &programInfo.bytes[pinfo::kInstrumentUid]);
    if (!CheckInstrumentUid()) {
        Fail(Pick(ftext::kUidNotListed, langId));
        return false;
    }
    return true;
}

// The instrument takes the storage as holding a whole project when the checksum field of the
// stored parameter block holds the checksum of that block's bytes 0x000-0x1B1. A download
// clears that mark with its first write (the complement of the new checksum, which this
// project's block never carries), stores every part and sets the mark with its last write: cut
// anywhere, it leaves an instrument that holds no project, so the next WR operation downloads
// again, and never one mark over parts of two projects.
bool CFlashBurner::WriteStoredMark(bool whole) {
    // For a checksum of 0x1234 the cleared mark is 0xEDCB and the set mark is 0x1234. Download
    // refreshes the checksum with UpdateCrcInfo before any of this runs.
    const uint16_t checksum = programInfo.U16(pinfo::kProgramInfoCrc);
    uint8_t mark[2];
    WriteLe16(mark, whole ? checksum : static_cast<uint16_t>(~checksum));
    return WriteAndCheck(storageBase + fstore::kProgramInfo + pinfo::kProgramInfoCrc, mark,
                         sizeof mark, Pick(ftext::kWriteInfoFail, langId),
                         Pick(ftext::kReadInfoFail, langId), Pick(ftext::kVerifyInfoFail, langId));
}

// First clears the stored mark, then writes the whole block carrying the complemented checksum, so
// the block write itself never sets the mark.
bool CFlashBurner::WriteProgramInfo() {
    if (!WriteStoredMark(false)) return false;
    // The block goes in with the mark still cleared; the last step of the download sets it.
    std::array<uint8_t, pinfo::kSize> unmarked = programInfo.bytes;
    WriteLe16(&unmarked[pinfo::kProgramInfoCrc],
              static_cast<uint16_t>(~programInfo.U16(pinfo::kProgramInfoCrc)));
    return WriteAndCheck(storageBase + fstore::kProgramInfo, unmarked.data(), pinfo::kSize,
                         Pick(ftext::kWriteInfoFail, langId), Pick(ftext::kReadInfoFail, langId),
                         Pick(ftext::kVerifyInfoFail, langId));
}

bool CFlashBurner::WriteOptionImage() {
    return WriteAndCheck(storageBase + fstore::kOptionImage, optionImage.data(),
                         kFlashOptionImageSize, Pick(ftext::kWriteOptionFail, langId),
                         Pick(ftext::kReadOptionFail, langId),
                         Pick(ftext::kVerifyOptionFail, langId));
}

// The progress range is twice the block count: the first half moves with the writes and the second
// with the reads; the rest is not counted. With a ROM of 0x2A00 the bar has four steps.
bool CFlashBurner::WriteCodeImage() {
    // Whole 4 KiB blocks first, then the rest, each written piece by piece; the read-back
    // compares the full length.
    const uint32_t rom = std::min<uint32_t>(programInfo.romSize(), kFlashCodeImageSize);
    const uint32_t base = storageBase + fstore::kCodeImage;
    const auto blocks = static_cast<int>(rom / kCodeBlock);
    if (hwndMain != nullptr) hwndMain->SetProgressRange(2 * blocks);
    for (int i = 0; i < blocks; ++i) {
        Wait(5);
        if (!pack_->StorageWrite(base + i * kCodeBlock, &codeImage[i * kCodeBlock], kCodeBlock)) {
            Fail(Pick(ftext::kWriteCodeFail, langId));
            return false;
        }
        if (hwndMain != nullptr) hwndMain->SetProgressPos(i + 1);
    }
    const uint32_t rest = rom % kCodeBlock;
    if (rest != 0 &&
        !pack_->StorageWrite(base + blocks * kCodeBlock, &codeImage[blocks * kCodeBlock], rest)) {
        Fail(Pick(ftext::kWriteCodeFail, langId));
        return false;
    }
    // back holds exactly rom bytes, so std::equal compares them with the first rom bytes of
    // codeImage.
    std::vector<uint8_t> back(rom, 0);
    for (int j = 0; j < blocks; ++j) {
        if (!pack_->StorageRead(base + j * kCodeBlock, &back[j * kCodeBlock], kCodeBlock)) {
            Fail(Pick(ftext::kReadCodeFail, langId));
            return false;
        }
        if (hwndMain != nullptr) hwndMain->SetProgressPos(blocks + j + 1);
    }
    if (rest != 0 &&
        !pack_->StorageRead(base + blocks * kCodeBlock, &back[blocks * kCodeBlock], rest)) {
        Fail(Pick(ftext::kReadCodeFail, langId));
        return false;
    }
    if (!std::equal(back.begin(), back.end(), codeImage.begin())) {
        Fail(Pick(ftext::kVerifyCodeFail, langId));
        return false;
    }
    return true;
}

// The WR path reports the data-image texts. The other path stores the same bytes but reports the
// code-image texts.
bool CFlashBurner::WriteDataImage() {
    if (IsWr()) {
        return WriteAndCheck(storageBase + fstore::kDataImage, dataImage.data(),
                             kFlashDataImageSize, Pick(ftext::kWriteDataFail, langId),
                             Pick(ftext::kReadDataFail, langId),
                             Pick(ftext::kVerifyDataFail, langId));
    }
    return WriteAndCheck(storageBase + fstore::kDataImage, dataImage.data(), kFlashDataImageSize,
                         Pick(ftext::kWriteCodeFail, langId), Pick(ftext::kReadCodeFail, langId),
                         Pick(ftext::kVerifyCodeFail, langId));
}

// Each table is written whole in 32-byte pieces, read back whole, then compared byte by byte. A
// difference reports its address with the expected and the read value.
bool CFlashBurner::WriteLimitTables() {
    struct Table {
        uint32_t address;
        std::span<const uint8_t> bytes;
    };
    const Table tables[2] = {{storageBase + fstore::kCountTable, downloadCountTable},
                             {storageBase + fstore::kIdTable, downloadIdTable}};
    for (const Table& t : tables) {
        for (uint32_t at = 0; at < t.bytes.size(); at += kPiece) {
            if (!pack_->StorageWrite(t.address + at, &t.bytes[at], kPiece)) {
                Failf(Pick(ftext::kStorageWriteAt, langId), t.address + at, kPiece);
                return false;
            }
        }
        std::vector<uint8_t> back(t.bytes.size(), 0);
        for (uint32_t at = 0; at < t.bytes.size(); at += kPiece) {
            if (!pack_->StorageRead(t.address + at, &back[at], kPiece)) {
                Failf(Pick(ftext::kStorageReadAt, langId), t.address + at, kPiece);
                return false;
            }
        }
        for (uint32_t i = 0; i < back.size(); ++i) {
            if (back[i] != t.bytes[i]) {
                Failf(Pick(ftext::kStorageVerifyAt, langId), t.address + i, t.bytes[i], back[i]);
                return false;
            }
        }
    }
    return true;
}

// Stores three pieces in the instrument EEPROM: the EEPROM info bytes of programInfo, 32 settings
// bytes from offset 0x60, and the code end address. Each piece is written, read back and compared
// before the next, and the first failure stops. Only DownloadWr calls this.
bool CFlashBurner::WriteInstrumentEeprom() {
    // The code end goes through a little-endian 4-byte buffer so it can be stored like the other
    // byte pieces.
    uint8_t codeEnd[4];
    WriteLe32(codeEnd, programInfo.U32(pinfo::kCodeEnd));
    struct Piece {
        uint16_t address;
        const uint8_t* data;
        uint32_t length;
    };
    const Piece pieces[3] = {
        {fstore::kEepromInfo, &programInfo.bytes[pinfo::kEepromInfo], pinfo::kEepromInfoSize},
        {fstore::kEepromSettings, &settingsBlock[0x60], 32},
        {fstore::kEepromCodeEnd, codeEnd, 4},
    };
    for (const Piece& p : pieces) {
        if (!pack_->EepromWrite(p.address, p.data, p.length)) {
            Fail(kEepromWriteFail);
            return false;
        }
        std::vector<uint8_t> back(p.length, 0);
        if (!pack_->EepromRead(p.address, back.data(), p.length)) {
            Fail(kEepromReadFail);
            return false;
        }
        if (std::memcmp(back.data(), p.data, p.length) != 0) {
            Fail(kEepromVerifyFail);
            return false;
        }
    }
    return true;
}

// Wraps a call that returns nothing so it can end the && chain in DownloadWr; it always returns
// true.
bool CFlashBurner::FinishDownloadWrStep() {
    pack_->FinishDownloadWr();
    return true;
}

// The chain reads and charges the tables, takes the UID, clears the mark (in WriteProgramInfo),
// stores the parts, writes the tables and the EEPROM, and sets the mark last. && stops at the
// first failure. A stop after WriteProgramInfo leaves the mark cleared; a stop before
// WriteLimitTables leaves the instrument's counts as they were.
bool CFlashBurner::DownloadWr() {
    Wait(100);
    if (!pack_->SetOnlineMode()) {
        Fail("SetOnlineMode Fail!");
        return false;
    }
    Wait(100);
    storageBase = 0;
    return ReadLimitTables() && TakeInstrumentUid() && WriteProgramInfo() && WriteOptionImage() &&
           WriteCodeImage() && WriteDataImage() && WriteLimitTables() && WriteInstrumentEeprom() &&
           WriteStoredMark(true) && FinishDownloadWrStep();
}

// The EMUL path uses no online mode and no instrument EEPROM. With an ISP firmware marker in the
// settings, it stores the whole 64 KiB code image at kIspFirmware instead of the parameter block,
// option and code images. In that case the stored mark is neither cleared nor set.
bool CFlashBurner::DownloadEmul() {
    storageBase = 0;
    if (!ReadLimitTables() || !TakeInstrumentUid()) return false;
    const bool ispFirmware = settingsBlock[settings::kIspFirmwareMarker] != 0;
    if (ispFirmware) {
        // The four tail bytes go to 0xFFFB-0xFFFE and the nonzero marker to 0xFFFF, the last byte
        // of the 64 KiB written.
        std::copy_n(&settingsBlock[settings::kIspFirmwareTail], 4, &codeImage[0xFFFB]);
        codeImage[0xFFFF] = settingsBlock[settings::kIspFirmwareMarker];
        if (!WriteAndCheck(fstore::kIspFirmware, codeImage.data(), 0x10000,
                           Pick(ftext::kWriteCodeFail, langId), Pick(ftext::kReadCodeFail, langId),
                           Pick(ftext::kVerifyCodeFail, langId))) {
            return false;
        }
    } else if (!WriteProgramInfo() || !WriteOptionImage() || !WriteCodeImage()) {
        return false;
    }
    if (!WriteDataImage() || !WriteLimitTables()) return false;
    if (!ispFirmware && !WriteStoredMark(true)) return false;
    pack_->FinishDownloadEmul();
    return true;
}

// The checksum is refreshed with UpdateCrcInfo before any write, because WriteStoredMark reads the
// checksum field. Without ISP firmware, the ROM must hold the code up to its end address: a code
// end of 0x3FFF needs a ROM size of at least 0x4000.
bool CFlashBurner::Download() {
    if (!ConfirmIapEwp()) return false;
    if (hwndMain != nullptr) hwndMain->SetResult(ResultKind::Wait);
    UpdateCrcInfo();
    LogText(true, Pick(ftext::kStartDownload, langId));
    bool ok = true;
    const uint32_t codeEnd = programInfo.U32(pinfo::kCodeEnd);
    // A failing CodeAreaFits sets no text here.
    if (!CodeAreaFits()) {
        ok = false;
    } else if (settingsBlock[settings::kIspFirmwareMarker] == 0 &&
               programInfo.romSize() < codeEnd + 1) {
        Failf(Pick(ftext::kCodeTooLarge, langId), codeEnd + 1);
        ok = false;
    }
    // IsWr chooses between the WR programmer path and the EMUL path.
    if (ok) ok = IsWr() ? DownloadWr() : DownloadEmul();
    if (ok) {
        LogText(true, Pick(ftext::kDownloadFinished, langId));
        if (hwndMain != nullptr) hwndMain->SetResult(ResultKind::Pass);
        return true;
    }
    if (hwndMain != nullptr) hwndMain->SetResult(ResultKind::Fail);
    LogError();
    return false;
}

}  // namespace qk
