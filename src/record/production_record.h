// One line of the production record: what was done to which chip, where, by whom, with what
// result. A record is appended when the operation's result is decided, before it is shown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qk::record {

struct CProductionRecord {
    int64_t startUtcMs = 0;  // milliseconds since 1970-01-01 00:00 UTC
    int64_t endUtcMs = 0;
    std::string station;         // setting, default the host name
    std::string operatorName;    // setting or --operator
    std::string instrumentKind;  // "WR" or "EMUL"
    std::string instrumentName;  // the instrument's list name
    std::string instrumentUid;
    std::string chipModel;
    std::string family;     // "FLASH", "OTP", "MTP", "ARM", "RISC-V"
    std::string burnMode;   // the burning mode the operation ran in
    std::string operation;  // "program", "verify", "erase", "blank", "read", "download", "firmware"
    std::string fileName;   // code file or project, empty when none
    std::string fileChecksum;
    std::optional<uint64_t> serialNumber;  // the serial number written, if any
    std::string serialSequence;  // the store's sequence the number was taken from, else empty
    std::string idWritten;       // the ID written, if any
    bool passed = false;
    std::string failureText;  // empty on PASS
    int64_t DurationMs() const { return endUtcMs - startUtcMs; }
};

// What `record list` and the record window select; an empty field selects everything.
struct CRecordFilter {
    std::optional<int64_t> sinceUtcMs;
    std::optional<int64_t> untilUtcMs;
    std::optional<bool> passed;
    std::string chipModel;
    std::optional<uint64_t> serialNumber;
    std::string station;
};

// The fate of a serial number taken from a store. A number once taken is never handed out again.
enum class ESerialState {
    Taken,   // handed out, no result yet (a process that died leaves it so: "interrupted")
    Passed,  // written into a chip that passed
    Failed,  // taken for a chip that then failed: spent
};

struct CSerialEntry {
    std::string sequence;
    uint64_t number = 0;
    ESerialState state = ESerialState::Taken;
    std::string station;
    int64_t takenUtcMs = 0;
};

}  // namespace qk::record
