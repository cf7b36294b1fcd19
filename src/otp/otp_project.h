#pragma once

// The OTP/MTP burn-project file: building its bytes from the images, the protected (scrambled)
// form, and reading it back with every check. Pure functions over bytes: the burner does the
// file handling, so a protected project is decoded in memory and never lands on disk in plain.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "burner/profile_store.h"
#include "otp/otp_images.h"

namespace qk {

inline constexpr size_t kOtpKeySize = 16;
// Largest project file read (every section at its largest is far below this).
inline constexpr size_t kOtpMaxProjectFile = 0x40000;

using OtpProjectKey = std::array<uint8_t, kOtpKeySize>;

// The two addends that hide the stored key bytes; the defaults are the ones every file uses.
struct OtpProjectScramble {
    uint8_t addend1 = 0x37;
    uint8_t addend2 = 0x59;
};

// The tool-wide addends of OTP and MTP projects ("setting.ini" SET/OtpProjectAddend1 and
// OtpProjectAddend2), an old profile value taken over once (burner/project_addends.h).
OtpProjectScramble ReadOtpProjectScramble(const IProfileStore* profile);

// The plain bytes of a project: sections in order, `Identity` and `CheckSum` computed on the
// way (which also stores the signature into the option words, as the format requires). The
// restriction block is written only when the chip burn limit is nonzero.
std::vector<uint8_t> BuildOtpProject(OtpImages& images, const OtpChipParams& params);

// A fresh random key.
OtpProjectKey NewOtpProjectKey();
// The protected file: 16 stored key bytes and the plain bytes scrambled with the key.
std::vector<uint8_t> ScrambleOtpProject(std::span<const uint8_t> plain, OtpProjectKey key,
                                        uint8_t fileVersion, const OtpProjectScramble& scramble);
// Whether a file is the protected form (its byte 1 is neither 1 nor has a zero low nibble).
bool IsProtectedOtpProject(std::span<const uint8_t> file);
// The plain bytes of a protected file (the file must be longer than 16 bytes).
std::vector<uint8_t> UnscrambleOtpProject(std::span<const uint8_t> file,
                                          const OtpProjectScramble& scramble);
// The plain bytes of any project file; false with the format message when it is 16 bytes or
// shorter.
bool DecodeOtpProject(std::span<const uint8_t> file, const OtpProjectScramble& scramble,
                      std::vector<uint8_t>& plain, uint16_t langId, std::string& error);

// The chip name a decoded project was made for (`chipName` of HEAD, or the letters and digits
// from byte 3 of an old-layout file). Empty when the file has no HEAD.
std::string OtpProjectChipName(std::span<const uint8_t> plain);
// The chip model of a project's chip name: the first of "QK", "ZSA", "ZC", "ZSB", "ZSC" and no
// prefix put in front of the name that occurs within one of the catalogue's model names, else
// the bare name. The one rule for every place that opens a project.
std::string RecoverOtpModel(const std::string& name, std::span<const std::string> models);
// Whether decoded bytes are of the old layout (version high nibble 0).
bool IsOldOtpLayout(std::span<const uint8_t> plain);

// Reads a decoded current-layout project into `images` (already prepared by a full description
// load for its chip). False with the reading table's message in `error`; the sections read
// before the failure stay in `images`.
bool ParseOtpProject(std::span<const uint8_t> plain, const OtpChipParams& params,
                     OtpImages& images, uint16_t langId, std::string& error);

// Reads and converts an old-layout project: HEAD, CODE and the rolling-code block are taken
// into `images` in the current layout. `oldName` receives the chip name of the old header.
bool ParseOldOtpProject(std::span<const uint8_t> plain, OtpImages& images, std::string& oldName,
                        uint16_t langId, std::string& error);

}  // namespace qk
