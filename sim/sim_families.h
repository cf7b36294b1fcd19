// The simulated target of every built-in family. A family's simulator handler is one line in
// sim_families.cpp; the front ends and tests that want the whole bench call this.
#pragma once

#include "sim/sim_instrument.h"

namespace qk {

// Gives one instrument a handler for every family the simulator knows.
void InstallFamilyHandlers(CSimInstrument& instrument);

}  // namespace qk
