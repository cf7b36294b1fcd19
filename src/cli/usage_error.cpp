/*
 * Reports command lines that fail to parse. AsksForJson and CommandNamed scan the raw argv
 * themselves, and PrintUsageError always writes a JSON error object whose exit code is
 * kExitBadInput.
 */
#include "cli/usage_error.h"

#include "cli/cli_output.h"

namespace qk {

bool AsksForJson(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        // Only an exact "--json" matches.
        if (std::string(argv[i]) == "--json") return true;
    }
    return false;
}

std::string CommandNamed(const CLI::App& app, int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        // The outer loop walks the arguments, so the earliest matching argument wins.
        for (const CLI::App* command : app.get_subcommands({})) {
            if (command->get_name() == argv[i]) return command->get_name();
        }
    }
    return {};
}

int PrintUsageError(const std::string& command, const std::string& message) {
    CCliOutputSettings settings;
    settings.json = true;
    CCliOutput output(settings);
    output.Begin(command);
    output.Error(message);
    return output.Finish(kExitBadInput);
}

}  // namespace qk
