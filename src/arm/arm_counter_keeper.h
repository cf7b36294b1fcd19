#pragma once

// The download tables of an instrument (the counter byte of each project identity and the
// identity table) from before a download erases its storage, until a download has stored a
// project there whole. A download cut between the erase and the end leaves the instrument
// without its tables; the next download to that instrument takes them from here. The profile
// keeps them, under the instrument's UID, across a restart of the program.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "arm/arm_chip_state.h"
#include "burner/profile_store.h"

namespace qk {

struct ArmDownloadTables {
    std::array<uint8_t, kArmCountTableSize> counts{};
    std::array<uint8_t, kArmIdTableSize> identities{};
};

class CArmCounterKeeper {
public:
    // Profile section of the kept tables: one key per instrument UID, the counter table and the
    // identity table as hexadecimal text.
    static constexpr const char* kSection = "ArmDownloadCounters";

    explicit CArmCounterKeeper(IProfileStore* profile) : profile_(profile) {}

    // False when the tables are kept only while the program runs (no profile, or the profile
    // refused the write).
    bool Keep(const std::string& uid, const ArmDownloadTables& tables);
    std::optional<ArmDownloadTables> Kept(const std::string& uid) const;
    // The instrument holds its tables again.
    void Release(const std::string& uid);

private:
    IProfileStore* profile_;
    std::map<std::string, ArmDownloadTables> memory_;
};

}  // namespace qk
