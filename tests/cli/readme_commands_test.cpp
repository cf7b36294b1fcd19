// Every qkprog command line of README.md, run in order on the simulated instruments the way a
// reader would paste it into bash, each with the exit code the README promises.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "qkprog_runner.h"

namespace qk::test {
namespace {

// The shell command lines of README.md's ```sh blocks that run qkprog, continuation lines
// joined, in the README's order ("export" lines included: the commands after them need them).
std::vector<std::string> ReadmeCommandLines() {
    std::ifstream readme(std::string(SourceDir()) + "/README.md");
    std::vector<std::string> block;
    std::vector<std::string> lines;
    bool inBlock = false;
    std::string pending;
    for (std::string line; std::getline(readme, line);) {
        if (!inBlock) {
            inBlock = line == "```sh";
            continue;
        }
        if (line == "```") {
            inBlock = false;
            bool runsQkprog = false;
            for (const std::string& command : block) {
                runsQkprog |= command.find("qkprog ") != std::string::npos;
            }
            if (runsQkprog) lines.insert(lines.end(), block.begin(), block.end());
            block.clear();
            continue;
        }
        if (!line.empty() && line.back() == '\\') {
            pending += line.substr(0, line.size() - 1);
            continue;
        }
        line = pending + line;
        pending.clear();
        const size_t first = line.find_first_not_of(' ');
        if (first == std::string::npos || line[first] == '#') continue;
        block.push_back(line);
    }
    return lines;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The exit code the README gives a line: the run it shows failing on purpose, else 0.
int ExpectedExitCode(const std::string& line) {
    return Contains(line, "QK_SIM_FAULT=unplug@40") ? 1 : 0;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

TEST(Readme, EveryQkprogCommandLineRunsWithItsExitCode) {
    const std::vector<std::string> lines = ReadmeCommandLines();
    ASSERT_GE(lines.size(), 10u);

    CliSandbox box;
    // The code files the examples name: FLASH code at address 0, and a RISC-V image.
    std::string code;
    for (unsigned n = 0; n < 0x800; ++n) code += static_cast<char>((n * 7 + 3) & 0xFF);
    CliSandbox::Write(box / "fw.bin", code);
    ASSERT_EQ(box.Run({"convert", (box / "fw.bin").string(), (box / "fw.hex").string()}).exitCode,
              0);
    std::filesystem::remove(box / "fw.bin");
    CliSandbox::Write(box / "app.bin", code.substr(0, 0x600));

    // Each line runs in a subshell of one script, so that "|| exit" ends only its own line; the
    // exports stay for the lines after them. Every line's exit code is written to a file.
    const std::string state = (box / "bench.state").string();
    const std::string codes = (box / "codes.txt").string();
    std::ostringstream script;
    script << "export PATH='" << BinDir() << "':\"$PATH\"\n"
           << "export HOME='" << box.path().string() << "' XDG_CONFIG_HOME='"
           << (box / "config").string() << "'\n"
           << "unset QK_SIMULATE QK_PASSWORD QK_SIM_FAULT QK_SIM_TRACE\n"
           << "cd '" << box.path().string() << "'\n";
    for (const std::string& line : lines) {
        const std::string command = Replace(line, "/var/lib/qk/bench.state", state);
        if (command.rfind("export ", 0) == 0) {
            script << command << "\necho $? >> '" << codes << "'\n";
        } else {
            script << "( " << command << "\n)\necho $? >> '" << codes << "'\n";
        }
    }
    CliSandbox::Write(box / "readme.sh", script.str());
    // The service code's example reads the code from standard input.
    CliSandbox::Write(box / "input.txt", "QKSERV01\n");
    const std::string run = "bash '" + (box / "readme.sh").string() + "' < '" +
                            (box / "input.txt").string() + "' > '" + (box / "out.txt").string() +
                            "' 2>&1";
    ASSERT_EQ(std::system(run.c_str()), 0) << CliSandbox::Slurp(box / "out.txt");

    std::istringstream results(CliSandbox::Slurp(box / "codes.txt"));
    std::vector<int> exitCodes;
    for (int value = 0; results >> value;) exitCodes.push_back(value);
    ASSERT_EQ(exitCodes.size(), lines.size()) << CliSandbox::Slurp(box / "out.txt");
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(exitCodes[i], ExpectedExitCode(lines[i]))
            << lines[i] << "\n"
            << CliSandbox::Slurp(box / "out.txt");
    }
}

}  // namespace
}  // namespace qk::test
