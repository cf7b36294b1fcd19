/*
 * Fills the family hook table for FLASH burners. Each hook first casts the generic burner to
 * CFlashBurner. When the cast fails it does nothing or gives a neutral answer: true for the
 * stored-project check, false, empty bytes or default menu flags. So the table can be used with
 * another family's burner. The serial-number hooks read and write the burner's 8-byte counter in
 * little-endian order. HostSerial also takes the first number and the step from the program-info
 * bytes.
 */
#include "app/families.h"

#include "flash/flash_burner.h"
#include "flash/flash_texts.h"

namespace qk {
namespace {

// Null when the burner belongs to another family; every hook tests for this before using it.
CFlashBurner* AsFlash(CBurner& burner) { return dynamic_cast<CFlashBurner*>(&burner); }

// Reads 8 bytes as a little-endian number: bytes 01 02 00 00 00 00 00 00 give 0x0201 = 513.
uint64_t Le64(const uint8_t* bytes) {
    uint64_t value = 0;
    for (size_t i = 0; i < 8; ++i) value |= uint64_t{bytes[i]} << (8 * i);
    return value;
}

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
        // Only the FLASH password check belongs to this family; any other check counts as failed.
        return f != nullptr && check == ModeCheck::FlashPassword && f->CheckProjectPassword();
    };
    hooks.MenuCommand = [](CBurner& b, int menuId) {
        CFlashBurner* f = AsFlash(b);
        if (f == nullptr) return;
        // Each id is tested on its own; an id that matches none of the three does nothing.
        if (menuId == menu::kOfflineIspFirmware) f->ToggleIspFirmware();
        if (menuId == menu::kClearIsp) f->ToggleClearIsp();
        if (menuId == menu::kClearPassword) f->ToggleClearPassword();
    };
    hooks.HostSerial = [](CBurner& b, uint8_t code, CHostSerial& serial) {
        const CFlashBurner* f = AsFlash(b);
        if (f == nullptr) return false;
        const CProgramInfo& pi = f->programInfo;
        // The counter goes into the chip with the option area, by the program step.
        const bool programs = code == op::kProgram || (code == op::kAutoProgram &&
                                                       (pi.modeFlags() & pinfo::kStepProgram) != 0);
        // All three are needed: a program step, SN enabled, and the option area among what gets
        // programmed. Otherwise no host serial is written.
        if (!programs || !pi.Has(pinfo::kSerialFlags, pinfo::kSnEnable) ||
            !pi.Has(pinfo::kProgramVerifyFlags, pinfo::kOptionP)) {
            return false;
        }
        serial.next = Le64(f->snCounter.data());
        serial.first = Le64(&pi.bytes[pinfo::kSnValue]);
        const uint64_t step = pi.U16(pinfo::kSnStep);
        // A decreasing step is stored as its complement, so adding it subtracts: step 3 becomes
        // 2^64 − 3, and 10 + (2^64 − 3) wraps to 7.
        serial.step = pi.Has(pinfo::kSerialFlags, pinfo::kSnIncMode) ? step : 0 - step;
        return true;
    };
    hooks.SetHostSerial = [](CBurner& b, uint64_t number) {
        CFlashBurner* f = AsFlash(b);
        if (f == nullptr) return;
        // Writes the number back in the little-endian order that Le64 reads. So after
        // SetHostSerial(n), a HostSerial that applies gives next == n.
        for (size_t i = 0; i < 8; ++i) f->snCounter[i] = static_cast<uint8_t>(number >> (8 * i));
    };
    return hooks;
}

}  // namespace qk
