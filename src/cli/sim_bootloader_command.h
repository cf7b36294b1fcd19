// qkprog sim-bootloader [--flash-size N] [--out FILE] [--extended-erase]: the simulated chip
// boot loader on a pseudo-terminal, for trying serial ISP without a chip. It prints the device
// path to hand to "--port" on its first line and serves until it is interrupted (Ctrl-C or
// SIGTERM). With --out it writes the chip's flash to FILE after every accepted Go and when it
// ends. Exit code 0, or 2 for bad options or when no pseudo-terminal could be made.
#pragma once

#include <CLI/CLI.hpp>

#include "cli/cli_app.h"

namespace qk {

void AddSimBootLoaderCommand(CLI::App& app, CCliApp& cli);

}  // namespace qk
