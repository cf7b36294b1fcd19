/*
 * Builds the RSICV family's hooks. Each is a lambda that casts the generic burner to CRsicvBurner
 * and answers false, nothing or an empty vector when the cast fails. Together they answer the
 * password check, show a read range, copy read-back bytes, admit command-line operations, and read
 * or write the rolling serial number kept in the burner's chip record.
 */
#include <cstdio>

#include "app/families.h"
#include "riscv/rsicv_burner.h"

namespace qk {
namespace {

CRsicvBurner* AsRsicv(CBurner& burner) { return dynamic_cast<CRsicvBurner*>(&burner); }

}  // namespace

CFamilyHooks RsicvHooks() {
    CFamilyHooks hooks;
    hooks.CheckMode = [](CBurner& b, ModeCheck check) {
        CRsicvBurner* r = AsRsicv(b);
        // Only the ArmPassword check is answered, by the burner's file-password check; any other
        // check gives false.
        return r != nullptr && check == ModeCheck::ArmPassword && r->CheckBurnFilePassword();
    };
    hooks.SetDescriptionFolder = [](CBurner& b, const std::string& folder) {
        if (CRsicvBurner* r = AsRsicv(b)) r->SetDescriptionRoot(folder);
    };
    hooks.SetReadRange = [](CBurner& b, uint32_t address, uint32_t size) {
        if (b.hwndMain == nullptr) return;
        char text[24];
        // The address is padded to eight digits and the size is not: 0x100 and 0x400 show
        // "0x00000100" and "0x400".
        std::snprintf(text, sizeof text, "0x%08X", address);
        b.hwndMain->SetControlText(ctl::kDisplayAddress, text);
        std::snprintf(text, sizeof text, "0x%X", size);
        b.hwndMain->SetControlText(ctl::kDisplaySize, text);
    };
    hooks.ReadBackBytes = [](CBurner& b) {
        CRsicvBurner* r = AsRsicv(b);
        if (r == nullptr) return std::vector<uint8_t>();
        return std::vector<uint8_t>(r->readBackImage.begin(),
                                    r->readBackImage.begin() + r->lastReadSize);
    };
    hooks.CommandLineOperation = [](CBurner& b, int menuId) {
        return AsRsicv(b) != nullptr && b.deviceKind == "EMUL" &&
               (menuId == menu::kErase || menuId == menu::kVerify);
    };
    hooks.HostSerial = [](CBurner& b, uint8_t code, CHostSerial& serial) {
        const CRsicvBurner* r = AsRsicv(b);
        // A number is given only for automatic programming with the program step on and the
        // rolling flag set.
        if (r == nullptr || code != op::kAutoProgram || !r->Step(rrec::kStepProgram) ||
            (r->chipRecord[rrec::kRollFlags] & rrec::kRollOn) == 0) {
            return false;
        }
        // The rolling code in the chip record is both the project's first value and the
        // running one.
        serial.next = 0;
        // The eight bytes are little-endian: the byte at kRollValue is the lowest.
        for (size_t i = 0; i < 8; ++i) {
            serial.next |= uint64_t{r->chipRecord[rrec::kRollValue + i]} << (8 * i);
        }
        serial.first = serial.next;
        const uint64_t step = Le16(r->chipRecord, rrec::kRollStep);
        // Counting down, 0 - step wraps to the negated value in 64 bits: a step of 1 becomes
        // 0xFFFFFFFFFFFFFFFF.
        serial.step = (r->chipRecord[rrec::kRollFlags] & rrec::kRollDown) != 0 ? 0 - step : step;
        return true;
    };
    hooks.SetHostSerial = [](CBurner& b, uint64_t number) {
        CRsicvBurner* r = AsRsicv(b);
        if (r == nullptr) return;
        for (size_t i = 0; i < 8; ++i) {
            r->chipRecord[rrec::kRollValue + i] = static_cast<uint8_t>(number >> (8 * i));
        }
    };
    return hooks;
}

}  // namespace qk
