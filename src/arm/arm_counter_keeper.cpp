/*
 * Keeps each instrument's download tables under its UID in memory and, when a profile store is
 * given, as one hexadecimal text of the count table followed by the identity table. Keep writes
 * both copies, Kept prefers the memory copy and otherwise parses the profile text, and Release
 * drops the memory copy and blanks the key. All three hold one process-wide mutex, so each read or
 * write of a key completes as one step.
 */
#include "arm/arm_counter_keeper.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <vector>

#include "burner/hex_text.h"

namespace qk {
namespace {

// That is 5120 bytes, so a valid profile value holds exactly 10240 hex digits.
constexpr size_t kTablesBytes = kArmCountTableSize + kArmIdTableSize;

// The burners of a gang run share the profile: one instrument's key is read and written as one
// step.
std::mutex& ProfileKeyMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

bool CArmCounterKeeper::Keep(const std::string& uid, const ArmDownloadTables& tables) {
    std::lock_guard lock(ProfileKeyMutex());
    // Memory is updated first, so the tables survive for this run even with no profile or a failed
    // write.
    memory_[uid] = tables;
    if (profile_ == nullptr) return false;
    std::vector<uint8_t> bytes(tables.counts.begin(), tables.counts.end());
    bytes.insert(bytes.end(), tables.identities.begin(), tables.identities.end());
    return profile_->SetString(kSection, uid, BytesToHexPairs(bytes));
}

std::optional<ArmDownloadTables> CArmCounterKeeper::Kept(const std::string& uid) const {
    std::lock_guard lock(ProfileKeyMutex());
    const auto held = memory_.find(uid);
    if (held != memory_.end()) return held->second;
    if (profile_ == nullptr) return std::nullopt;
    const std::string text = profile_->GetString(kSection, uid, std::string());
    // A value that is not both tables in hexadecimal text is nobody's tables.
    if (text.size() != 2 * kTablesBytes ||
        !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c); })) {
        return std::nullopt;
    }
    const std::vector<uint8_t> bytes = HexPairsToBytes(text, kTablesBytes);
    ArmDownloadTables tables;
    std::copy_n(bytes.begin(), kArmCountTableSize, tables.counts.begin());
    std::copy_n(bytes.begin() + kArmCountTableSize, kArmIdTableSize, tables.identities.begin());
    return tables;
}

void CArmCounterKeeper::Release(const std::string& uid) {
    std::lock_guard lock(ProfileKeyMutex());
    memory_.erase(uid);
    // The key is blanked rather than removed; Kept rejects the empty text on its length check.
    if (profile_ != nullptr) profile_->SetString(kSection, uid, std::string());
}

}  // namespace qk
