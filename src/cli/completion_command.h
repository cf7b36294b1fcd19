// qkprog completion: the bash completion script of qkprog, written from the parser's own tree of
// commands and options, so it always offers what this build accepts. The Debian package installs
// its output as /usr/share/bash-completion/completions/qkprog; by hand:
// `source <(qkprog completion)`.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace qk {

// The script for the commands and options of `app` (the top-level parser): command names on
// every level, the options of a command and of the commands above it, the allowed values of an
// option that has a fixed set of them, and file names for any other option value or argument.
std::string BashCompletion(const CLI::App& app);

// Adds "completion", which prints BashCompletion(app).
void AddCompletionCommand(CLI::App& app);

}  // namespace qk
