/*
 * Gives one instrument the simulated target of every built-in family, and the ISP UART relay,
 * through its family-handler and relay setters.
 */
#include "sim/sim_families.h"

#include <memory>

#include "burner/burner.h"
#include "sim/arm_isp_relay.h"
#include "sim/arm_sim_handler.h"
#include "sim/flash_sim_handler.h"
#include "sim/otp_sim_handler.h"
#include "sim/rsicv_sim_handler.h"

namespace qk {

void InstallFamilyHandlers(CSimInstrument& instrument) {
    instrument.SetFamilyHandler(kFamilyFlash, std::make_shared<CSimFlashHandler>());
    InstallOtpSimHandler(instrument);
    AttachArmSimHandler(instrument);
    instrument.SetUartRelay(std::make_shared<CSimIspRelay>());
    AttachRsicvSimHandler(instrument);
}

}  // namespace qk
