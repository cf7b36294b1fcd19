// qkprog commands on FLASH burn projects:
//   project create --file CODE -o FILE [--download-limit N] [--burn-limit N] [--bind-uid HEX]...
//                  [--password HEX] [--sn START --sn-step N]
//       the code file loaded as "Open" does, the restriction page filled in, then "Save"
//   project info FILE
//       chip, sizes, checksums and restrictions (whether a password is set, never the password)
//   download --project FILE
//       the "Download" button: the project into the programmer for offline production
#pragma once

#include <CLI/CLI.hpp>

#include "cli/cli_app.h"

namespace qk {

void AddProjectCommands(CLI::App& app, CCliApp& cli);

}  // namespace qk
