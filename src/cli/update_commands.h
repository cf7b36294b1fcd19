// qkprog check-update: the menu item "Check For Updates" for a terminal. It asks the web site
// named in DEV/setting.ini (OfficialWebsiteAddress, CK_URL) for the newest version and prints the
// running and the newest version; when they differ it prints the download page (the web site
// followed by DL_URL) instead of opening a browser. Exit code 0 when the web site answered with a
// version, 1 when it did not, 2 when setting.ini names no usable web address.
#pragma once

#include <CLI/CLI.hpp>

#include "cli/cli_app.h"

namespace qk {

void AddCheckUpdateCommand(CLI::App& app, CCliApp& cli);

}  // namespace qk
