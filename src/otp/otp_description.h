#pragma once

// Reading an OTP or MTP chip description (chip + ".dev", a plain INI file) and its chip
// interface file (chip + ".cif", 2048 opaque bytes the instrument receives unchanged).

#include <filesystem>
#include <string>

#include "formats/ini_file.h"
#include "formats/message_sink.h"
#include "otp/otp_images.h"

namespace qk {

// Folder below the description folder: "OTP" or "MTP".
std::filesystem::path OtpDescriptionPath(const std::filesystem::path& folder, bool mtp,
                                         const std::string& chip);
std::filesystem::path OtpCifPath(const std::filesystem::path& folder, bool mtp,
                                 const std::string& chip);

// The chip name as HEAD stores it: every "QK" and "ZC" removed, at most 8 bytes.
std::string OtpHeadChipName(const std::string& chip);

// What a description asks for that the tables cannot hold; each is reported once per load.
struct OtpDescriptionLimits {
    bool tooManyOptions = false;
    bool optionOutOfRange = false;
    bool tooManyCalibrations = false;
    bool tooManyCodeWords = false;
};

// The description load of a chip selection (`full`) or of a project reload. Missing keys take
// their defaults; a missing file gives all defaults. `chip` is the model name.
void LoadOtpDescription(CIniFile& ini, const std::string& chip, bool full, OtpChipParams& params,
                        OtpImages& images, OtpDescriptionLimits& limits);

// Option words and calibration items (both families; `params.isMtp` selects the MTP form).
void LoadOtpOptions(CIniFile& ini, bool full, OtpChipParams& params, OtpImages& images,
                    OtpDescriptionLimits& limits);

// The light reload after an old-layout project: false (nothing changed) when the file is
// missing.
bool ReloadOtpDescription(const std::filesystem::path& file, OtpChipParams& params,
                          OtpImages& images, OtpDescriptionLimits& limits);

// Reads exactly 2048 bytes of the chip interface file (a longer file gives its first 2048).
bool LoadOtpCif(const std::filesystem::path& file, std::array<uint8_t, kCifSize>& image);

// The texts of the limits that were hit, one per kind.
void ReportOtpLimits(const OtpDescriptionLimits& limits, uint16_t langId, const MessageSink& sink);

}  // namespace qk
