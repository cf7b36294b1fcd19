/*
 * Registers each built-in family's views in turn: flash, ARM extern flash, ARM, OTP and Rsicv.
 */
#include "app/ui/family_views_setup.h"

#include "arm/ui/arm_extern_flash_dlg.h"
#include "arm/ui/arm_set_burner.h"
#include "flash/ui/flash_set_burner.h"
#include "otp/ui/otp_set_burner.h"
#include "riscv/ui/rsicv_set_burner.h"

namespace qk {

void RegisterBuiltInViews() {
    RegisterFlashSettingsView();
    RegisterArmExternFlashView();
    RegisterArmSettingsView();
    RegisterOtpViews();
    RegisterRsicvSettingsView();
}

}  // namespace qk
