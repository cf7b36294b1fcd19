// qkprog commands of the ARM family's own menu items:
//   option-bytes [--read-only]      menu "OPTION BYTES": read the option bytes, show them decoded,
//                                   write them back unless --read-only
//   extern-flash write --file F     menu "Program extern flash": the dialog's stand-alone write
#pragma once

#include <CLI/CLI.hpp>

#include "cli/cli_app.h"

namespace qk {

void AddArmCommands(CLI::App& app, CCliApp& cli);

}  // namespace qk
