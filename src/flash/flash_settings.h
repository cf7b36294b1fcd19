#pragma once

// The FLASH settings sheet without its window: the basic, advanced, burn and restriction pages
// (the chip page is in flash_options.h), each read from the burner's blocks when the sheet opens
// and stored back at OK in the order basic, advanced, burn, chip, restriction. The window shows
// these page states and writes the user's changes into them; everything the pages compute is
// here.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "burner/main_window.h"
#include "burner/profile_store.h"
#include "flash/flash_description.h"
#include "flash/flash_options.h"
#include "flash/program_info.h"
#include "formats/custom_ini_file.h"

namespace qk {

// An entry of a drop-down: its text and the number it stands for.
struct FlashChoice {
    std::string text;
    int value = 0;
};

// The rows of the supply box: numbers 1-13 on an EMUL instrument with series 0, 1-3 and 9-13
// with the other series, 1-2 on a WR programmer.
std::vector<FlashChoice> SupplyChoices(const std::string& deviceKind, int series, uint16_t langId);
// Reset level durations in milliseconds ("50" ... "6000"), stored in units of 25 ms.
std::vector<FlashChoice> ResetDurationChoices();
// ISP speeds; entry k stands for `mode` k + 2.
std::vector<std::string> IspSpeedChoices(uint16_t langId);
// The `COMMU_TYPE` items of the description (up to the first empty name, at most 260).
std::vector<FlashChoice> CommunicationChoices(CCustomIniFile& ini);

// snValue / idValue as sixteen digits, most significant byte (the last one) first.
std::string SerialText(const CProgramInfo& info, size_t offset);
// Pair i of the text into byte offset + 7 - i; missing pairs give 0.
void StoreSerialText(const std::string& text, size_t offset, CProgramInfo& info);
// The step as shown: the stored step when enabled, negated when counting down, else 0.
int SerialStep(const CProgramInfo& info, bool id);

// What the sheet knows about the burner besides the blocks.
struct FlashSheetFacts {
    int32_t burnMode = 0;
    std::string deviceKind;
    uint16_t langId = 2052;
    bool loadAppAfterDownload = false;
};

class CFlashSettingsSheet;

// Basic page ("Basic Setting").
struct CFlashBasicPage {
    std::vector<FlashChoice> commItems;
    int commIndex = -1;
    bool commEnabled = true;
    std::vector<FlashChoice> supplyItems;
    int supplyIndex = -1;
    std::vector<FlashChoice> resetItems;
    int resetIndex = -1;
    std::vector<std::string> ispItems;
    int ispIndex = -1;
    bool ispShown = false;
    bool offline = false;
    bool calibrationShown = false;
    bool vref = false;
    bool irc = false;
    bool osCalibration = false;

    void Load(CFlashSettingsSheet& sheet);
    void Store(CFlashSettingsSheet& sheet) const;
};

// Advanced page ("Advanced Setting"): rolling code and barcode scanner.
struct CFlashAdvancedPage {
    std::string snText;
    std::string idText;
    std::string snStep;
    std::string idStep;
    bool rollCodeEnabled = true;
    std::string barcodeAddress;
    std::string barcodeSize;
    bool barcodeEnabled = true;

    void Load(CFlashSettingsSheet& sheet);
    // False (with the range message) when a step is no integer in -65535 .. 65535.
    bool Store(CFlashSettingsSheet& sheet, std::string& message) const;
};

// Burn page ("Burn Setting"): the steps, the area boxes and the sector list.
struct CFlashBurnPage {
    bool erase = false, blank = false, program = false, verify = false;
    bool eraseEnabled = false, blankEnabled = false, programEnabled = false, verifyEnabled = false;
    bool eeprom = false, eepromEnabled = false;
    bool option = false, optionEnabled = false;
    bool powerOn = false, powerOnEnabled = false;
    // Row 0 is the whole chip, row r the 1 KiB sector r - 1 (the first 64 KiB are mapped).
    std::vector<uint8_t> sectorRows;
    std::vector<std::string> sectorTexts;  // "Page" and "Address" of each row, two per row
    bool sectorsEnabled = false;

    void Load(CFlashSettingsSheet& sheet);
    void Store(CFlashSettingsSheet& sheet) const;
};

// Restriction page ("Burn Restriction").
struct CFlashLimitPage {
    std::string password;
    std::string burnLimit;
    std::string downloadLimit;
    std::vector<std::string> uidRows;
    bool enabled = true;

    void Load(CFlashSettingsSheet& sheet);
    // Asked when UIDs are bound but the password is empty: true accepts.
    using Confirm = std::function<bool(const std::string& text, const std::string& caption)>;
    // False with the message for a limit out of range or a malformed UID row; false without one
    // when the unprotected-UID question was declined.
    bool Store(CFlashSettingsSheet& sheet, const Confirm& confirm, std::string& message) const;
};

// The sheet `ShowSettings` hands to the window: the blocks it edits in place, the chip facts and
// the five page states.
class CFlashSettingsSheet : public ISettingsSheet {
public:
    // `ini` must hold the chip's description for the sheet's lifetime.
    CFlashSettingsSheet(FlashImages& images, const FlashChipParams& chip,
                        const std::string& chipName, const FlashSheetFacts& facts,
                        CCustomIniFile& ini, IProfileStore* profile, const MessageSink& log);

    uint8_t Family() const override;

    // The caption of the sheet in the sheet's language.
    std::string Caption() const;
    // The tab captions in order.
    std::vector<std::string> TabCaptions() const;

    // A click on "EEPROM": the DATA area steps follow it at once.
    void ClickEeprom(bool checked);
    // A click on "OPTION": the OPTION area steps follow it at once.
    void ClickOption(bool checked);
    // A check change of a sector-list row, with the whole-chip rule; the "OPTION" box, the
    // advanced page's rolling-code edits and the chip page's edits follow the result.
    void SetSectorRow(size_t row, bool checked);

    // OK: stores the pages in order; the first refusing page stops it and keeps the sheet open
    // (pages before it keep their stored values); `message` then holds what to show (empty when
    // the user declined a question). In burn mode 0 the erase scope is chosen again afterwards.
    bool Accept(const CFlashLimitPage::Confirm& confirm, std::string& message);

    FlashImages& images;
    const FlashChipParams& chip;
    const std::string chipName;
    const FlashSheetFacts facts;
    CCustomIniFile& ini;
    IProfileStore* profile;
    // The identity a restriction-page store gives the project (seconds); the clock by default.
    std::function<uint32_t()> now;
    // After an accepted sheet: the "Power on after burning" choice.
    bool loadAppAfterDownload = false;

    CFlashBasicPage basic;
    CFlashAdvancedPage advanced;
    CFlashBurnPage burn;
    CFlashChipPage chipPage;
    CFlashLimitPage limit;

private:
    bool WholeChip() const;
};

// The option bytes 0x30-0x3F as the log shows them after an accepted sheet; bytes of the chip
// password are masked.
std::string OptionLogText(const FlashOptionImage& option, const FlashPasswordPlace& password);

}  // namespace qk
