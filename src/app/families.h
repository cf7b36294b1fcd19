// The families built into the program. Each family is one entry of the table in families.cpp:
// its burner creator (registered with the burner factory) and the worker hooks it fills. The
// application core and both front ends know families only through this table, so a new family
// is its folder plus one entry here (and one line each in sim/sim_families.cpp and, for its Qt
// views, src/app/ui/family_views_setup.cpp).
#pragma once

#include <cstdint>
#include <span>

#include "app/family_hooks.h"

namespace qk {

struct CFamilyEntry {
    uint8_t family;
    // Registers the family's burner creator with CBurnerFactory.
    void (*registerBurner)();
    // The main window's steps the family fills.
    CFamilyHooks (*hooks)();
};

std::span<const CFamilyEntry> BuiltInFamilies();

// Registers the burner creator of every built-in family that is not registered yet.
void RegisterBuiltInFamilies();

// Each family's hooks, defined beside the table (app/<family>_hooks.cpp).
CFamilyHooks FlashHooks();
// OTP and MTP share one set of hooks.
CFamilyHooks OtpHooks();
CFamilyHooks ArmHooks();
CFamilyHooks RsicvHooks();

}  // namespace qk
