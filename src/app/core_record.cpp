// The application core's side of the production record: what one operation's record says.
#include <filesystem>

#include "app/operation_outcome.h"
#include "app/programmer_core.h"

namespace qk {
namespace {

// An unknown family value gives the empty name, which goes into the record as it is.
const char* FamilyName(uint8_t family) {
    switch (family) {
        case kFamilyFlash:
            return "FLASH";
        case kFamilyOtp:
            return "OTP";
        case kFamilyArm:
            return "ARM";
        case kFamilyMtp:
            return "MTP";
        case kFamilyRsicv:
            return "RISC-V";
        default:
            return "";
    }
}

}  // namespace

// Resets the stored serial even when no recorder is configured or no operation is named. The
// record gets its start time now and is captured by value in a mutable lambda. The outcome calls
// that lambda at the end with the pass result, and only then are the end time and the core's
// current state filled in.
void CProgrammerCore::RecordOutcome(COperationOutcome& outcome, const char* operation) {
    // A number taken for an earlier operation is not this one's.
    storeSerial_.reset();
    if (!options_.recorder || operation == nullptr) return;
    // Clearing the tap's last line makes a failure text come only from lines this operation
    // logged.
    tap_.ForgetLastLine();
    record::CProductionRecord record;
    record.startUtcMs = NowUtcMs();
    record.operation = operation;
    outcome.SetRecorder(
        [this, record](bool passed, std::string& error) mutable {
            record.endUtcMs = NowUtcMs();
            FillRecord(record);
            record.passed = passed;
            // The last line the operation logged says why it failed.
            if (!passed) {
                record.failureText = tap_.LastLine();
                if (record.failureText.empty()) record.failureText = record.operation + " failed";
            }
            return options_.recorder->Write(std::move(record), error);
        },
        options_.recorder->settings().required, langId_);
}

// Burner fields stay empty without a burner, while the instrument name is taken either way. File
// names are cut to their last path component and joined with ", ", and checksums are looked up by
// the full path.
void CProgrammerCore::FillRecord(record::CProductionRecord& record) const {
    record.chipModel = chipModel_;
    if (burner_) {
        record.instrumentKind = burner_->deviceKind;
        record.instrumentUid = burner_->DevicePath();
        record.family = FamilyName(burner_->family);
        record.burnMode = BurnModeName(burner_->burnMode);
    }
    record.instrumentName = instruments_->GetSelectedName();
    if (storeSerial_) {
        record.serialNumber = storeSerial_->number;
        record.serialSequence = storeSerial_->sequence;
    }
    for (const std::string& path : loadedFiles_) {
        const auto checksum = fileChecksums_.find(path);
        if (!record.fileName.empty()) record.fileName += ", ";
        if (!record.fileChecksum.empty()) record.fileChecksum += ", ";
        record.fileName += std::filesystem::path(path).filename().string();
        record.fileChecksum += checksum == fileChecksums_.end() ? "" : checksum->second;
    }
}

}  // namespace qk
