/*
 * Holds the built-in families as one constant table and offers it three ways: the table itself,
 * registration of each burner creator, and lookup of a family's hooks.
 */
#include "app/families.h"

#include <array>

#include "arm/arm_burner.h"
#include "flash/flash_burner.h"
#include "otp/mtp_burner.h"
#include "otp/otp_burner.h"
#include "riscv/rsicv_burner.h"

namespace qk {
namespace {

constexpr std::array kFamilies{
    CFamilyEntry{kFamilyFlash, &CFlashBurner::RegisterFactory, &FlashHooks},
    CFamilyEntry{kFamilyOtp, &COtpBurner::RegisterFactory, &OtpHooks},
    CFamilyEntry{kFamilyMtp, &CMtpBurner::RegisterFactory, &OtpHooks},
    CFamilyEntry{kFamilyArm, &CArmBurner::RegisterFactory, &ArmHooks},
    CFamilyEntry{kFamilyRsicv, &CRsicvBurner::RegisterFactory, &RsicvHooks},
};

}  // namespace

std::span<const CFamilyEntry> BuiltInFamilies() { return kFamilies; }

// Skips families already registered, so calling it again does not register a creator twice.
void RegisterBuiltInFamilies() {
    for (const CFamilyEntry& entry : kFamilies) {
        if (!CBurnerFactory::IsRegistered(entry.family)) entry.registerBurner();
    }
}

// MTP gets OtpHooks through its entry; a family not in the table gets default-constructed hooks.
CFamilyHooks DefaultFamilyHooks(uint8_t family) {
    for (const CFamilyEntry& entry : kFamilies) {
        if (entry.family == family) return entry.hooks();
    }
    return {};
}

}  // namespace qk
