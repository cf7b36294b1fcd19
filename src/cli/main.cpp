#include <CLI/CLI.hpp>

#include <iostream>

#include "app/families.h"
#include "cli/arm_commands.h"
#include "cli/cli_app.h"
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
        "Exit codes: 0 PASS, 1 the operation failed, 2 bad usage or a bad input file, 3 no "
        "instrument or the connection failed.");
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
        // --help and --version end the parse with exit code 0; anything else is bad usage.
        const int code = app.exit(error);
        return code == 0 ? 0 : qk::kExitBadInput;
    }
    return cli.exitCode;
}
