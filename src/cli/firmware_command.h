// qkprog firmware-update: the menu item "Update Firmware" for a terminal. The selected instrument
// (--kind, --port) gets the image of its kind from the Firmware folder beside the program
// (WR.bin or EMUL.bin) through its boot loader, and the command waits until the instrument is
// back under its normal name. The result line is PASS or FAIL; exit code 0 when the instrument
// restarted with the new image, 1 when the update or the restart failed, 3 when no instrument
// could be reached.
#pragma once

#include <CLI/CLI.hpp>

#include "cli/cli_app.h"

namespace qk {

void AddFirmwareCommand(CLI::App& app, CCliApp& cli);

}  // namespace qk
