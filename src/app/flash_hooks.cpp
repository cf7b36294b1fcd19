#include "app/families.h"

#include "flash/flash_burner.h"
#include "flash/flash_texts.h"

namespace qk {
namespace {

CFlashBurner* AsFlash(CBurner& burner) { return dynamic_cast<CFlashBurner*>(&burner); }

}  // namespace

CFamilyHooks FlashHooks() {
    CFamilyHooks hooks;
    hooks.ReadBackBytes = [](CBurner& b) {
        CFlashBurner* f = AsFlash(b);
        return f != nullptr ? f->readCode : std::vector<uint8_t>();
    };
    hooks.SetOperation = [](CBurner& b, uint8_t code) {
        if (CFlashBurner* f = AsFlash(b)) f->SetOperation(code);
    };
    hooks.SetDescriptionFolder = [](CBurner& b, const std::string& folder) {
        if (CFlashBurner* f = AsFlash(b)) f->SetDescriptionFolder(folder);
    };
    hooks.CheckStoredProject = [](CBurner& b) {
        CFlashBurner* f = AsFlash(b);
        if (f == nullptr) return true;
        if (f->CheckStoredProject()) return true;
        // A failed re-download has logged its own reason; a failed read of the stored checksum
        // leaves its text for the window.
        if (f->errorText == Pick(ftext::kReadInfoFail, f->langId)) f->LogText(true, f->errorText);
        return false;
    };
    hooks.EndOperation = [](CBurner& b, bool result, bool automatic) {
        if (CFlashBurner* f = AsFlash(b)) f->EndOperation(result, automatic);
    };
    hooks.TakeReadProtectionNotice = [](CBurner& b) {
        CFlashBurner* f = AsFlash(b);
        return f != nullptr && f->TakeReadProtectNotice();
    };
    hooks.MenuFlags = [](CBurner& b) {
        CFamilyMenuFlags flags;
        if (CFlashBurner* f = AsFlash(b)) {
            flags.ispV02 = f->ISP_V02;
            flags.series = f->SERIES;
            flags.modeFlags = f->programInfo.modeFlags();
            flags.cpuFlags = f->programInfo.cpuFlags();
            flags.serialFlags = f->programInfo.serialFlags();
            flags.wndIapRp = f->wndIapRp;
            flags.special602 = f->Special602;
            flags.hasData = f->hasData;
            flags.clearState = f->GetClearState();
        }
        return flags;
    };
    hooks.CheckMode = [](CBurner& b, ModeCheck check) {
        CFlashBurner* f = AsFlash(b);
        return f != nullptr && check == ModeCheck::FlashPassword && f->CheckProjectPassword();
    };
    hooks.MenuCommand = [](CBurner& b, int menuId) {
        CFlashBurner* f = AsFlash(b);
        if (f == nullptr) return;
        if (menuId == menu::kOfflineIspFirmware) f->ToggleIspFirmware();
        if (menuId == menu::kClearIsp) f->ToggleClearIsp();
        if (menuId == menu::kClearPassword) f->ToggleClearPassword();
    };
    return hooks;
}

}  // namespace qk
