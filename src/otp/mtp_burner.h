#pragma once

// CMtpBurner: the multi-time programmable variant of the OTP family. It reads the MTP keys of
// the description, carries the MTP parameter block, EEPROM image, configuration table and
// external-flash block in its projects, downloads the MTP storage map, and reads chips with
// their EEPROM. Chips can be programmed again.

#include "otp/otp_burner.h"

namespace qk {

class CMtpBurner : public COtpBurner {
public:
    explicit CMtpBurner(const BurnerContext& context);

    // Registers the MTP creator for family code 3 with the burner factory.
    static void RegisterFactory();

    bool AutoProgram() override;
    LoadResult LoadCode(const std::string& path) override;
    void EditEeprom() override;
    void RefreshDisplay() override;
    bool ResetConfig(bool clearAll) override;
    bool ReadChip() override;
    bool ShowSettings() override;
    bool WriteProjectImage() override;

    // LoadCode's answer: 1 loaded, 0 refused, 2 cancelled (nothing loaded).
    int lastLoadCode = 0;
    MtpView view = MtpView::Combined;
    std::vector<uint8_t> readEeprom;

    // The option block of the download: configuration table, row bitmaps and external flash.
    std::array<uint8_t, ostore::kMtpOptionSize> OptionBlock();
    // Whether the chip has an EEPROM the user may load and edit.
    bool HasUserEeprom() const;
    std::string EepromDump(const uint8_t* data, size_t size) const;
};

}  // namespace qk
