// The production record as the programs write it: one writer per process, shared by the cores
// of a gang run, that puts the station and the operator into each record and appends it to the
// store the settings name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "burner/burner_texts.h"
#include "record/record_settings.h"
#include "record/record_store.h"

namespace qk {

namespace text {
inline constexpr TextPair kRecordNotWritten{"The production record could not be written: %s",
                                            "生产记录无法写入：%s"};
inline constexpr TextPair kRecordNotWrittenWarning{
    "Warning: the production record could not be written: %s", "警告：生产记录无法写入：%s"};
}  // namespace text

class CRecordWriter {
public:
    // The store the settings name is opened on first use, so a command that records nothing
    // leaves no file behind.
    explicit CRecordWriter(record::CRecordSettings settings);
    // Records into `store`.
    CRecordWriter(record::CRecordSettings settings, std::shared_ptr<record::IRecordStore> store);

    // Fills in the station and the operator and appends the record; true once it is durable.
    bool Write(record::CProductionRecord record, std::string& error);
    // The store, opened now if it is not open yet; null with `error` when it cannot be opened
    // (the next call tries again).
    std::shared_ptr<record::IRecordStore> Store(std::string& error);

    const record::CRecordSettings& settings() const { return settings_; }

private:
    const record::CRecordSettings settings_;
    std::mutex mutex_;
    std::shared_ptr<record::IRecordStore> store_;
};

// The name an operation code goes into the record under; null for the operations that leave
// no record (the chip UID, the test run, the programming statistics).
const char* RecordedOperationName(uint8_t code);

// Milliseconds since 1970-01-01 00:00 UTC.
int64_t NowUtcMs();

// The SHA-256 of a file's bytes in lower-case hex; empty when it cannot be read.
std::string FileSha256(const std::filesystem::path& file);

// Section "RECORD" of the description folder's "setting.ini", with QK_RECORD and the command
// line's --record and --operator on top (empty strings: not given).
record::CRecordSettings LoadRecordSettings(const std::filesystem::path& descriptionFolder,
                                           const std::string& commandStore,
                                           const std::string& commandOperator);

}  // namespace qk
