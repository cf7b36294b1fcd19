#include "app/ui/family_views_setup.h"

#include "flash/ui/flash_set_burner.h"

namespace qk {

void RegisterBuiltInViews() { RegisterFlashSettingsView(); }

}  // namespace qk
