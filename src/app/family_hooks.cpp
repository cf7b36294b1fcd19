/*
 * Builds the FLASH family's worker hooks. Each lambda receives the generic burner, casts it to
 * CFlashBurner and forwards the call. When the burner is of another type, it does nothing or
 * returns a neutral value. The password check behind CheckMode parses the entered hexadecimal text
 * into four bytes and compares them with the project's stored password.
 */
#include "app/family_hooks.h"

#include <algorithm>
#include <cctype>

#include "app/strings.h"
#include "flash/flash_burner.h"
#include "flash/flash_texts.h"

namespace qk {
namespace {

CFlashBurner* AsFlash(CBurner& burner) { return dynamic_cast<CFlashBurner*>(&burner); }

// Two hexadecimal characters per byte; a pair that is no hexadecimal number reads as 0.
std::array<uint8_t, 4> ParsePasswordBytes(const std::string& text) {
    std::array<uint8_t, 4> bytes{};
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Stops at the first incomplete pair: "12" gives {0x12,0,0,0}, the last character of an
        // odd-length text such as "123" is ignored, and characters beyond the eighth are never
        // read.
        if (2 * i + 1 >= text.size()) break;
        const char pair[3] = {text[2 * i], text[2 * i + 1], 0};
        // A pair holding a non-hex character leaves its byte 0 and parsing goes on, so "G112"
        // gives {0,0x12,0,0}.
        if (!std::isxdigit(static_cast<unsigned char>(pair[0])) ||
            !std::isxdigit(static_cast<unsigned char>(pair[1])))
            continue;
        bytes[i] = static_cast<uint8_t>(std::stoul(pair, nullptr, 16));
    }
    return bytes;
}

// The FLASH project password asked before the burner leaves Production Mode for R&D or ISP
// mode. The prompt starts empty: the password a project holds is never shown.
bool CheckFlashProjectPassword(CFlashBurner& flash) {
    const auto& stored = flash.projectPassword;
    if (std::all_of(stored.begin(), stored.end(), [](uint8_t b) { return b == 0; })) return true;
    // Without a main window no prompt can be shown, so the mode change is refused.
    if (flash.hwndMain == nullptr) return false;
    PasswordPrompt prompt;
    prompt.caption = "请输入密码";
    prompt.maxChars = 8;
    prompt.hexOnly = true;
    std::string entered;
    if (!flash.hwndMain->AskPassword(prompt, entered)) return false;
    // All four bytes must match; a cancelled prompt has already refused the change above.
    if (ParsePasswordBytes(entered) != stored) {
        flash.hwndMain->MessageBox(GetString(str::kPasswordWrong, flash.langId), "", MsgButtons::Ok,
                                   MsgIcon::Warning);
        return false;
    }
    return true;
}

CFamilyHooks FlashHooks() {
    CFamilyHooks hooks;
    hooks.SetOperation = [](CBurner& b, uint8_t code) {
        if (CFlashBurner* f = AsFlash(b)) f->SetOperation(code);
    };
    hooks.CheckStoredProject = [](CBurner& b) {
        CFlashBurner* f = AsFlash(b);
        // A burner of another family never blocks the operation.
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
        // Returns false for a non-FLASH burner or for any check other than FlashPassword, so those
        // mode changes are refused.
        return f != nullptr && check == ModeCheck::FlashPassword && CheckFlashProjectPassword(*f);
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

}  // namespace

// Only FLASH hooks are produced here; every other family value gets default-constructed hooks.
CFamilyHooks DefaultFamilyHooks(uint8_t family) {
    if (family == kFamilyFlash) return FlashHooks();
    return {};
}

}  // namespace qk
