#pragma once

// The two addends that hide the stored key bytes of scrambled project files. They belong to the
// file format, so they are tool-wide: "DEV/setting.ini" below the program folder, section "SET",
// keys "<family>ProjectAddend1" and "<family>ProjectAddend2" ("Flash"; "Otp" for OTP and MTP;
// "Arm" for ARM and RISC-V). A per-user value would make files written on one machine
// unreadable on every other.

#include <cstdint>
#include <string>
#include <string_view>

#include "burner/profile_store.h"

namespace qk {

struct ProjectAddends {
    uint8_t addend1 = 0;
    uint8_t addend2 = 0;
};

// The family's addends from "setting.ini" of `descriptionFolder` (empty: the program's own "DEV");
// `defaults` for a key it does not hold. Earlier
// versions kept the OTP/MTP and ARM addends in the user's profile ("Settings", same key
// names): a value found there while "setting.ini" has none is taken over into "setting.ini"
// once, and used.
ProjectAddends ReadProjectAddends(std::string_view family, ProjectAddends defaults,
                                  const IProfileStore* profile,
                                  const std::string& descriptionFolder = {});

}  // namespace qk
