#include "app/ui/family_views_setup.h"

#include "arm/ui/arm_extern_flash_dlg.h"
#include "flash/ui/flash_set_burner.h"
#include "otp/ui/otp_set_burner.h"

namespace qk {

void RegisterBuiltInViews() {
    RegisterFlashSettingsView();
    RegisterArmExternFlashView();
    RegisterOtpViews();
}

}  // namespace qk
