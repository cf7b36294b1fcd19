#include <CLI/CLI.hpp>

#include <iostream>

int main(int argc, char** argv) {
    CLI::App app{"qkprog - QK-Programmer command line for production lines"};
    app.set_version_flag("--version", std::string("qkprog ") + QK_VERSION);
    CLI11_PARSE(app, argc, argv);
    return 0;
}
