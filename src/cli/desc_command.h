#pragma once

#include <CLI/CLI.hpp>

namespace qk {

// Adds "desc encrypt IN OUT" and "desc decrypt IN OUT" (OUT "-" writes to standard output) for
// making and checking enciphered chip descriptions. The key: QK_DESCRIPTION_KEY when set, else
// --key-file, else the DescriptionKey setting of DEV/setting.ini (default DEV/description.key).
// `exitCode` receives 0 on success and 2 for a bad input file or key; the result line (PASS or
// FAIL) ends the output, on standard error when OUT is "-".
void AddDescCommand(CLI::App& app, int& exitCode);

}  // namespace qk
