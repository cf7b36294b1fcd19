// A command line that qkprog cannot parse, reported the way the command's result would be: with
// --json one JSON object (exitCode 2 and the parser's message) instead of the parser's text.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace qk {

// True when the arguments hold --json (the parse may have stopped before reaching it).
bool AsksForJson(int argc, const char* const* argv);
// The first argument that names one of `app`'s commands; empty when there is none.
std::string CommandNamed(const CLI::App& app, int argc, const char* const* argv);
// Prints the JSON object of a usage error and returns its exit code (2).
int PrintUsageError(const std::string& command, const std::string& message);

}  // namespace qk
