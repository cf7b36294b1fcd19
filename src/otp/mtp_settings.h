#pragma once

// The MTP settings sheet without its window: the OTP sheet's four tabs and accept order with
// MTP advanced (serial number, voltage), burn (interface choices, run after download) and chip
// (configuration-table items, chip password) pages; the restriction page is the OTP one. After
// the pages accepted, the checked words of the first two configuration-table rows are copied
// into the option words.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "burner/main_window.h"
#include "burner/profile_store.h"
#include "formats/custom_ini_file.h"
#include "otp/otp_images.h"
#include "otp/otp_option_model.h"
#include "otp/otp_settings.h"

namespace qk {

// Advanced page ("Advanced Setting"): serial number, calibration and supply.
struct CMtpSeniorPage {
    bool enable = false;
    size_t serialBytes = 0;  // L, the serial number's length in bytes (at most 8)
    std::string serial;      // 2 x L hexadecimal digits
    std::string step;        // signed decimal
    std::string startAddress;
    std::array<OtpCalibrationRow, calib::kMaxItems> calibration;
    bool voltageShown = false;
    int voltage = 0;  // 0 "3.3V", 1 "5.0V"

    void Load(const OtpImages& images, const OtpChipParams& chip, int32_t burnMode);
    // Writes as it checks: a step out of range or zero refuses before anything but the Enable
    // bit is written; a serial number over non-zero code switches the rolling code off and
    // refuses.
    bool Accept(OtpImages& images, OtpChipParams& chip, std::string& message);
};

// Burn page ("Burn Setting").
struct CMtpBurnPage {
    COtpBurnPage steps;
    bool runAfterDownload = false;
    bool runShown = false;
    // The interface controls exist only when the description sets SingleLine or DualBaudrate.
    bool wireShown = false;
    int wireIndex = -1;  // two-wire, one-wire
    bool baudShown = false;
    int baudIndex = -1;  // "9600", "19200", "38400"
    bool sendShown = false;
    int sendDigits = 2;
    std::string sendText;
    bool receiveShown = false;
    std::string receiveText;

    static std::vector<std::string> WireChoices(uint16_t langId);
    static std::vector<std::string> BaudChoices();

    void Load(const OtpImages& images, const OtpChipParams& chip, const OtpSheetFacts& facts,
              const IProfileStore* profile);
    void Store(OtpImages& images, const OtpChipParams& chip, IProfileStore* profile) const;
};

// Chip page ("Chip Setting"): the option items over the configuration table, and the chip
// password group.
struct CMtpChipPage {
    OtpOptionModel options;
    bool passwordShown = false;
    bool rangeNoteShown = false;
    bool displayEnabled = true;  // "Password display"
    int digits = 4;
    std::string oldPassword;
    std::string newPassword;

    void Load(CCustomIniFile& ini, const OtpImages& images, const OtpChipParams& chip,
              int32_t burnMode);
    // The option items first; then a password that is no hexadecimal text, or a 4-digit one
    // above 0x1FFF, refuses.
    bool Accept(OtpImages& images, const OtpChipParams& chip, std::string& message) const;
};

class CMtpSettingsSheet : public ISettingsSheet {
public:
    // `ini` must hold the chip's description for the sheet's lifetime; `profile` may be null.
    CMtpSettingsSheet(OtpImages& images, OtpChipParams& chip, const OtpSheetFacts& facts,
                      CCustomIniFile& ini, IProfileStore* profile);

    uint8_t Family() const override;
    std::string Caption() const;
    std::vector<std::string> TabCaptions() const;

    bool Accept(const OtpConfirm& confirm, std::string& message);

    OtpImages& images;
    OtpChipParams& chip;
    const OtpSheetFacts facts;
    IProfileStore* profile;
    std::function<uint32_t()> now;

    CMtpSeniorPage advanced;
    CMtpBurnPage burn;
    CMtpChipPage chipPage;
    COtpLimitPage limit;
};

}  // namespace qk
