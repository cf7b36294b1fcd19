// The Settings button of a RISC-V burner: the sheet over the chip record and the burn-file
// list, then the code image rebuilt from the list and the checksums recomputed.

#include "riscv/rsicv_burner.h"
#include "riscv/rsicv_settings.h"

namespace qk {

RsicvSheetFacts CRsicvBurner::RsicvFacts() const {
    RsicvSheetFacts facts;
    facts.arm = SheetFacts();
    facts.regionBases = {ram.base, flash.base, otp.base};
    return facts;
}

bool CRsicvBurner::ShowSettings() {
    if (hwndMain == nullptr) return false;
    CRsicvSettingsSheet sheet(chipRecord, burnFiles, RsicvFacts());
    if (!hwndMain->ShowSettingsSheet(sheet)) return false;
    // An empty list that the sheet left as it was keeps the code loaded from a file; any other
    // list is the code image. The boot loader of the chosen kind is loaded either way.
    if ((!burnFiles.empty() || sheet.FilesChanged()) && RebuildFromBurnFiles()) return true;
    LoadBootLoader();
    UpdateView(true);
    return true;
}

}  // namespace qk
