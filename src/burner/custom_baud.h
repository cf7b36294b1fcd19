// Line speeds outside the standard table (256000 baud of the RISC-V boot loaders): the system's
// arbitrary-rate interface where there is one.
#pragma once

#include <cstdint>

namespace qk {

// Sets `baud` on the open terminal `fd` (input and output); false where the system or the
// device cannot run that rate.
bool SetCustomBaud(int fd, uint32_t baud);

}  // namespace qk
