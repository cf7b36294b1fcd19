#include <CLI/CLI.hpp>

#include <iostream>

#include "cli/desc_command.h"

int main(int argc, char** argv) {
    CLI::App app{"qkprog - QK-Programmer command line for production lines"};
    app.set_version_flag("--version", std::string("qkprog ") + QK_VERSION);
    int exitCode = 0;
    qk::AddDescCommand(app, exitCode);
    CLI11_PARSE(app, argc, argv);
    return exitCode;
}
