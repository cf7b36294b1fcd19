#include <CLI/CLI.hpp>

#include <iostream>

#include "app/families.h"
#include "cli/arm_commands.h"
#include "cli/cli_app.h"
#include "cli/usage_error.h"
#include "cli/completion_command.h"
#include "cli/desc_command.h"
#include "cli/device_commands.h"
#include "cli/file_commands.h"
#include "cli/firmware_command.h"
#include "cli/otp_commands.h"
#include "cli/project_commands.h"
#include "cli/record_commands.h"
#include "cli/sim_bootloader_command.h"
#include "cli/update_commands.h"

int main(int argc, char** argv) {
    // The name is fixed so the help (and the manual page written from it) never shows the path
    // the program was started by.
    CLI::App app{"qkprog - QK-Programmer command line for production lines", "qkprog"};
    app.set_version_flag("--version", std::string("qkprog ") + QK_VERSION);
    app.require_subcommand(1);
    app.footer(
        "qkprog COMMAND --help shows a command's own options.\n"
        "\n"
        "Output: the log on standard output, qkprog's own messages on standard error, and one "
        "result line, PASS or FAIL, last. --quiet prints the result line alone. A progress bar "
        "is drawn on standard error when it is a terminal.\n"
        "\n"
        "JSON: --json prints one object instead: command; chip (the chip model worked on, or "
        "asked for with --chip; null for none); result (PASS or FAIL); exitCode; messages (the "
        "log lines and messages); crc (named checksums, \"0x%04X\"); duration (seconds); and "
        "the command's own data (read: address, size, out; info: family, series, instrument, "
        "mode, romSize, info; list: instruments; chips: chips). A command line qkprog cannot "
        "parse gives one such object too, with exitCode 2.\n"
        "\n"
        "Exit codes: 0 PASS, 1 the operation failed, 2 bad usage or a bad input file (an "
        "unknown chip model, a project for another chip than --chip), 3 no instrument or the "
        "connection failed.");
    qk::RegisterBuiltInFamilies();
    qk::CCliApp cli;
    cli.AddGlobalOptions(app);
    qk::AddDeviceCommands(app, cli);
    qk::AddArmCommands(app, cli);
    qk::AddProjectCommands(app, cli);
    qk::AddOtpCommands(app, cli);
    qk::AddFileCommands(app, cli);
    qk::AddFirmwareCommand(app, cli);
    qk::AddCheckUpdateCommand(app, cli);
    qk::AddRecordCommands(app, cli);
    qk::AddDescCommand(app, cli.exitCode);
    qk::AddSimBootLoaderCommand(app, cli);
    qk::AddCompletionCommand(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // --help and --version end the parse with exit code 0; anything else is bad usage, which
        // a script that asked for JSON gets as JSON too.
        if (error.get_exit_code() != 0 && qk::AsksForJson(argc, argv)) {
            return qk::PrintUsageError(qk::CommandNamed(app, argc, argv), error.what());
        }
        const int code = app.exit(error);
        return code == 0 ? 0 : qk::kExitBadInput;
    }
    return cli.exitCode;
}
