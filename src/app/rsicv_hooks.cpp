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
        return r != nullptr && check == ModeCheck::ArmPassword && r->CheckBurnFilePassword();
    };
    hooks.SetDescriptionFolder = [](CBurner& b, const std::string& folder) {
        if (CRsicvBurner* r = AsRsicv(b)) r->SetDescriptionRoot(folder);
    };
    hooks.SetReadRange = [](CBurner& b, uint32_t address, uint32_t size) {
        if (b.hwndMain == nullptr) return;
        char text[24];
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
    return hooks;
}

}  // namespace qk
