/*
 * Writes production records and supplies the values that go into them. A writer opens its store on
 * the first Write or Store call, under a mutex so that the cores of a gang run sharing one writer
 * share one store; Write stamps the settings' station and operator on each record before appending
 * it. Free helpers give an operation code's record name, the UTC time in milliseconds, a file's
 * SHA-256 through libsodium, and the record settings read from "setting.ini" with QK_RECORD and
 * the command-line values passed on to be applied.
 */
#include "app/record_writer.h"

#include <sodium.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "app/command_rules.h"
#include "formats/ini_file.h"

namespace qk {

CRecordWriter::CRecordWriter(record::CRecordSettings settings) : settings_(std::move(settings)) {}

CRecordWriter::CRecordWriter(record::CRecordSettings settings,
                             std::shared_ptr<record::IRecordStore> store)
    : settings_(std::move(settings)), store_(std::move(store)) {}

std::shared_ptr<record::IRecordStore> CRecordWriter::Store(std::string& error) {
    std::lock_guard lock(mutex_);
    // A failed open leaves store_ null, so the next call tries again; the lock keeps two cores
    // calling together from opening two stores.
    if (!store_) store_ = record::OpenRecordStore(settings_, error);
    return store_;
}

// Taking the record by value lets Write stamp its own copy; the caller's record keeps whatever
// station and operator it held.
bool CRecordWriter::Write(record::CProductionRecord record, std::string& error) {
    const std::shared_ptr<record::IRecordStore> store = Store(error);
    if (!store) return false;
    record.station = settings_.station;
    record.operatorName = settings_.operatorName;
    return store->Append(record, error);
}

// Several codes share one name: program, automatic program and external flash all record as
// "program", read and option bytes as "read".
const char* RecordedOperationName(uint8_t code) {
    switch (code) {
        case op::kErase:
            return "erase";
        case op::kBlank:
            return "blank";
        case op::kDownload:
            return "download";
        case op::kProgram:
        case op::kAutoProgram:
        case op::kExternFlash:
            return "program";
        case op::kVerify:
            return "verify";
        case op::kRead:
        case op::kOptionBytes:
            return "read";
        default:
            return nullptr;
    }
}

int64_t NowUtcMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string FileSha256(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    char chunk[65536];
    // A final partial chunk sets failbit, yet gcount still counts it: a 70000-byte file hashes
    // 65536 bytes, then 4464 bytes from the failed read, and stops when gcount is 0.
    while (in.read(chunk, sizeof(chunk)) || in.gcount() > 0) {
        crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(chunk),
                                  static_cast<unsigned long long>(in.gcount()));
    }
    // bad() tells a read error from reaching the end; an error answers empty, as a file that
    // cannot be opened does.
    if (in.bad()) return {};
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, digest);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    // Each byte gives two digits, high nibble first (0xA5 gives "a5"), so the 32-byte digest
    // becomes 64 characters.
    for (unsigned char byte : digest) {
        hex += kHex[byte >> 4];
        hex += kHex[byte & 0x0F];
    }
    return hex;
}

record::CRecordSettings LoadRecordSettings(const std::filesystem::path& descriptionFolder,
                                           const std::string& commandStore,
                                           const std::string& commandOperator) {
    const std::filesystem::path file = descriptionFolder / "setting.ini";
    std::error_code ec;
    CIniFile ini;
    // Reading a missing file would create it; the defaults serve instead.
    if (std::filesystem::exists(file, ec)) ini.SetPath(file.string());
    record::CRecordSettings settings = record::ReadRecordSettings(ini);
    // std::getenv gives null when QK_RECORD is not set, and that null is passed on as it is.
    record::ApplyRecordOverrides(settings, std::getenv("QK_RECORD"), commandStore, commandOperator);
    return settings;
}

}  // namespace qk
