// qkprog record list and qkprog record stats: the production record read back. The listing is
// a table (or CSV with --csv, one JSON array with --json) on standard output; no result line
// follows it, so the output can go straight into a file or a spreadsheet. Exit code 0 when the
// store was read, 2 for a bad option value, 1 when the store cannot be read.
#pragma once

#include <CLI/CLI.hpp>

#include "cli/cli_app.h"

namespace qk {

void AddRecordCommands(CLI::App& app, CCliApp& cli);

}  // namespace qk
