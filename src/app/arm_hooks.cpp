/*
 * Fills a CFamilyHooks table with the ARM behaviour that the shared burner code calls. Each hook
 * first turns the CBurner into a CArmBurner. For a burner of another family, the supply and option
 * checks answer true, the menu flags keep their defaults and the other checks give false, an empty
 * buffer or a zero range; the setters do nothing. The extern flash hook shows the file sheet on
 * the main window, then runs the write itself and logs the dialog's status.
 */
#include "app/families.h"
#include "arm/arm_burner.h"
#include "arm/arm_extern_dialog.h"
#include "arm/arm_texts.h"

namespace qk {
namespace {

// The pointer form of dynamic_cast gives nullptr for a burner that is not a CArmBurner, which
// every hook tests.
CArmBurner* AsArm(CBurner& burner) { return dynamic_cast<CArmBurner*>(&burner); }

}  // namespace

CFamilyHooks ArmHooks() {
    CFamilyHooks hooks;
    hooks.ConfigureVdd = [](CBurner& b) {
        CArmBurner* a = AsArm(b);
        return a == nullptr || a->ConfigureSupply();
    };
    hooks.ProgramExternFlash = [](CBurner& b, std::vector<uint8_t>& work) {
        CArmBurner* a = AsArm(b);
        // Without a main window there is nowhere to show the sheet, so the extern write fails at
        // once.
        if (a == nullptr || a->hwndMain == nullptr) return false;
        // The dialog only chooses the file; the write runs here, on the worker, with the main
        // window's progress bar.
        CArmExternFlashSheet sheet(*a, work);
        // A cancelled sheet logs the "not started" text in the burner's language and reports
        // failure without writing.
        if (!a->hwndMain->ShowSettingsSheet(sheet)) {
            a->LogText(true, Pick(atext::kExternNotStarted, a->langId));
            return false;
        }
        const bool written = sheet.Dialog().Start();
        a->LogText(true, sheet.Dialog().Status());
        return written;
    };
    hooks.MenuFlags = [](CBurner& b) {
        CFamilyMenuFlags flags;
        if (CArmBurner* a = AsArm(b)) flags.externEnable = a->externEnable == 1;
        return flags;
    };
    hooks.CheckMode = [](CBurner& b, ModeCheck check) {
        CArmBurner* a = AsArm(b);
        return a != nullptr && check == ModeCheck::ArmPassword && a->CheckBurnFilePassword();
    };
    hooks.ModeChangeDiscards = [](CBurner& b, int mode) {
        CArmBurner* a = AsArm(b);
        // A mode change discards only when it reloads and there is something to lose: options
        // already confirmed or code loaded.
        return a != nullptr && a->ModeChangeReloads(mode) && (a->configured || a->CodeSize() != 0);
    };
    hooks.SetDescriptionFolder = [](CBurner& b, const std::string& folder) {
        if (CArmBurner* a = AsArm(b)) a->SetDescriptionRoot(folder);
    };
    hooks.OptionsConfirmed = [](CBurner& b) {
        CArmBurner* a = AsArm(b);
        // Options count as confirmed once configured, or when the chip's steps leave out the
        // option step.
        return a == nullptr || a->configured || !a->Step(arec::kStepOption);
    };
    hooks.ConfirmOptions = [](CBurner& b) {
        if (CArmBurner* a = AsArm(b)) {
            a->configured = true;
            a->RefreshDisplay();
        }
    };
    hooks.SetReadRange = [](CBurner& b, uint32_t address, uint32_t size) {
        if (CArmBurner* a = AsArm(b)) a->SetNextReadRange(address, size);
    };
    hooks.ChipReadRange = [](CBurner& b) {
        CArmBurner* a = AsArm(b);
        if (a == nullptr) return std::pair<uint32_t, uint32_t>{0, 0};
        return std::pair<uint32_t, uint32_t>{a->CodeStart(), a->GetRomSize()};
    };
    hooks.ReadBackBytes = [](CBurner& b) {
        CArmBurner* a = AsArm(b);
        if (a == nullptr) return std::vector<uint8_t>();
        // Only the first lastReadSize bytes of the read-back image are copied, so lastReadSize
        // must not exceed the image's size.
        return std::vector<uint8_t>(a->readBackImage.begin(),
                                    a->readBackImage.begin() + a->lastReadSize);
    };
    // The desktop program's Verify item is FLASH's; the command line verifies an ARM chip on
    // the emulator probe, where its other chip operations are offered.
    hooks.CommandLineOperation = [](CBurner& b, int menuId) {
        // Only Verify on an ARM burner attached to an EMUL device counts; every other menu item or
        // device gives false.
        return AsArm(b) != nullptr && b.deviceKind == "EMUL" && menuId == menu::kVerify;
    };
    return hooks;
}

}  // namespace qk
