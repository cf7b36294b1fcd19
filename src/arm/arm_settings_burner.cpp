// The Settings button of an ARM burner: the sheet over the chip record and the option image,
// and, after OK, the chip settings confirmed and the checksums recomputed with the identity
// renewal of a limited project.

#include "arm/arm_burner.h"
#include "arm/arm_description.h"
#include "formats/ini_file.h"

namespace qk {

ArmOptionFacts CArmBurner::OptionFacts() const {
    ArmOptionFacts facts;
    facts.optionEnable = optionEnable;
    facts.deviceType = deviceType;
    facts.writeProBlock = writeProBlock;
    facts.romSize = RecordRomSize();
    facts.sectorSize = sectorSize;
    facts.langId = langId;
    return facts;
}

ArmSheetFacts CArmBurner::SheetFacts() const {
    ArmSheetFacts facts;
    facts.langId = langId;
    facts.emul = deviceKind.find("EMUL") != std::string::npos;
    facts.regionAlgorithm = regionAlgorithm;
    facts.vddType = vddType;
    facts.romSize = RecordRomSize();
    facts.sectorSize = sectorSize;
    facts.unitSize = unitSize;
    facts.option = OptionFacts();
    return facts;
}

bool CArmBurner::ShowSettings() {
    if (hwndMain == nullptr) return false;
    CIniFile ini;
    OpenArmDescription(ini, descriptionRoot_, GetChipName());
    CArmSettingsSheet sheet(chipRecord, optionImage, SheetFacts(), ini);
    if (!hwndMain->ShowSettingsSheet(sheet)) return false;
    if (sheet.ChipSettingsSeen()) configured = true;
    UpdateView(true);
    return true;
}

}  // namespace qk
