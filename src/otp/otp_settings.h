#pragma once

// The OTP settings sheet without its window: the advanced (rolling code, calibration), burn,
// chip (option items, package) and restriction pages, each read from the burner's blocks when
// the sheet opens. At OK the pages accept in tab order and each writes its data at once, except
// the rolling code of the advanced page, which is written only after all four accepted. The
// restriction page and the calibration rows serve the MTP sheet as well (mtp_settings.h).

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "burner/main_window.h"
#include "formats/custom_ini_file.h"
#include "otp/otp_images.h"
#include "otp/otp_option_model.h"

namespace qk {

// What the sheet knows about the burner besides the blocks.
struct OtpSheetFacts {
    int32_t burnMode = 0;
    std::string deviceKind;
    uint16_t langId = 2052;

    bool Emul() const { return deviceKind.find("EMUL") != std::string::npos; }
};

// Asked when UIDs are bound but the password is empty: true accepts.
using OtpConfirm = std::function<bool(const std::string& text, const std::string& caption)>;

// One of the eight calibration boxes: shown for an enabled item with a known calibration name.
struct OtpCalibrationRow {
    std::string name;
    bool shown = false;
    bool enabled = false;
    bool checked = false;
    bool threeVolt = false;
};

std::array<OtpCalibrationRow, calib::kMaxItems> LoadCalibrationRows(const OtpImages& images,
                                                                    int32_t burnMode);
// The check and 3V state of every shown row into CaliBrate bytes 1 and 3.
void StoreCalibrationRows(const std::array<OtpCalibrationRow, calib::kMaxItems>& rows,
                          OtpImages& images);

// Advanced page ("Advanced Setting"): rolling code and calibration.
struct COtpSeniorPage {
    // The block holds up to eight rolling words, and the page offers them all: a project read
    // with eight words keeps them through an OK.
    static constexpr size_t kWords = 8;
    bool enable = false;
    int length = 1;  // 1-8 rolling words
    bool retlw = false;
    bool movlw = false;
    std::string span;
    // The block's values; the window shows a field empty and disabled unless FieldEnabled.
    std::array<std::string, kWords> addresses;
    std::array<std::string, kWords> literals;
    std::array<OtpCalibrationRow, calib::kMaxItems> calibration;

    bool FieldEnabled(size_t i) const { return enable && i < static_cast<size_t>(length); }
    void Load(const OtpImages& images, int32_t burnMode);
    // Refuses two enabled address fields of one value (with the message naming both); stores
    // the calibration rows.
    bool Accept(OtpImages& images, std::string& message) const;
    // After all pages accepted: the Enable bit and the rolling-code block.
    void WriteBack(OtpImages& images) const;
};

// Burn page ("Burn Setting"): the offline steps of `flags`.
struct COtpBurnPage {
    bool blank = false, program = false, calibration = false, autoOffline = false;
    bool autoOfflineShown = true;

    void Load(const OtpImages& images, const OtpSheetFacts& facts);
    void Store(OtpImages& images) const;
};

// Restriction page ("Burn Restriction"), shared by both sheets.
struct COtpLimitPage {
    // The list shows 100 rows, more when the project binds more instruments: a project holds up
    // to 255 UIDs (its count is one byte), and an OK keeps every one of them.
    static constexpr size_t kUidRows = 100;
    static constexpr size_t kMaxUids = 255;
    std::string password;
    std::string burnLimit;
    std::string downloadLimit;
    std::vector<std::string> uidRows;

    void Load(const OtpImages& images);
    // False with the message for a malformed password, a limit out of range or a malformed UID
    // row; false without one when the unprotected-UID question was declined. Nothing is stored
    // unless the page accepts. A nonzero burn limit takes `now` as the project's stamp.
    bool Store(OtpImages& images, uint32_t now, uint16_t langId, const OtpConfirm& confirm,
               std::string& message) const;
};

// The sheet `ShowSettings` hands to the window.
class COtpSettingsSheet : public ISettingsSheet {
public:
    // `ini` must hold the chip's description for the sheet's lifetime.
    COtpSettingsSheet(OtpImages& images, const OtpSheetFacts& facts, CCustomIniFile& ini);

    uint8_t Family() const override;
    std::string Caption() const;
    std::vector<std::string> TabCaptions() const;

    // OK: the pages accept in tab order; the first refusing one keeps the sheet open
    // (`message` then holds what to show, empty when the user declined a question).
    bool Accept(const OtpConfirm& confirm, std::string& message);

    OtpImages& images;
    const OtpSheetFacts facts;
    // The stamp a restriction-page store gives the project (seconds); the clock by default.
    std::function<uint32_t()> now;

    COtpSeniorPage advanced;
    COtpBurnPage burn;
    OtpOptionModel chip;
    COtpLimitPage limit;
};

// The texts of both sheets.
std::vector<std::string> OtpTabCaptions(uint16_t langId);

}  // namespace qk
