#include "sim/sim_families.h"

#include <memory>

#include "burner/burner.h"
#include "sim/arm_isp_relay.h"
#include "sim/flash_sim_handler.h"

namespace qk {

void InstallFamilyHandlers(CSimInstrument& instrument) {
    instrument.SetFamilyHandler(kFamilyFlash, std::make_shared<CSimFlashHandler>());
    instrument.SetUartRelay(std::make_shared<CSimIspRelay>());
}

}  // namespace qk
