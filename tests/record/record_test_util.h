// A private folder for one record test, removed at the end, and a record with every field set.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "record/production_record.h"

namespace qk::record::test {

class CRecordFolder {
public:
    CRecordFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "qk-record-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data()) ? std::filesystem::path(pattern) : "";
    }
    ~CRecordFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    CRecordFolder(const CRecordFolder&) = delete;
    CRecordFolder& operator=(const CRecordFolder&) = delete;
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline CProductionRecord SampleRecord(int64_t endUtcMs, bool passed,
                                      const std::string& chip = "ZF101",
                                      const std::string& station = "line-1") {
    CProductionRecord r;
    r.startUtcMs = endUtcMs - 1234;
    r.endUtcMs = endUtcMs;
    r.station = station;
    r.operatorName = "王工";
    r.instrumentKind = "WR";
    r.instrumentName = "QK-WR #2";
    r.instrumentUid = "0123456789ABCDEF";
    r.chipModel = chip;
    r.family = "FLASH";
    r.burnMode = "Online";
    r.operation = "program";
    r.fileName = "/projects/lamp it's \"quoted\".qkf";
    r.fileChecksum = "0x1A2B3C4D";
    r.serialNumber = 0xFFFFFFFFFFFFFFF0ull;
    r.idWritten = "A5 5A 01";
    r.passed = passed;
    r.failureText = passed ? "" : "Verify Failed at 0x0100";
    return r;
}

}  // namespace qk::record::test
