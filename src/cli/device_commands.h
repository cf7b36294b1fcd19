// qkprog commands over the application core, each doing what its button or menu item does:
//   list                      instruments of both kinds and the burner's serial ports
//   chips [--family NAME]     the chip catalogue
//   info [--file|--project]   the chip's summary and the information list checksums
//   program (--file|--project) [--steps erase,blank,program,verify]   the "Program" button
//   erase | blank | uid       the menu items
//   verify [--file|--project] the menu item "Verify"
//   read [--out FILE] [--address A] [--size N]   the "Read" button; --out saves the code read
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "cli/cli_app.h"

namespace qk {

class CCliSession;
class CCliOutput;

void AddDeviceCommands(CLI::App& app, CCliApp& cli);

// --accept-options: the chip settings as the description or the project give them count as
// confirmed (ARM loads code only after that). kExitPass.
int ConfirmOptions(CCliSession& session, bool accept);
// After a refused load: names --accept-options when the chip settings were not confirmed.
void ReportUnconfirmedOptions(CCliSession& session, CCliOutput& out, uint16_t langId);

// The step flags of --steps ("erase,blank,program,verify", any subset, in any order) as the
// automatic program's mode-flag bits 0-3. False for an unknown step (named in `bad`).
bool ParseSteps(const std::string& list, uint8_t& bits, std::string& bad);

}  // namespace qk
