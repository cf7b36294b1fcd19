// The bash completion and the manual pages the build writes from the programs themselves.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "qkprog_runner.h"

namespace qk::test {
namespace {

std::filesystem::path Share() { return std::filesystem::path(BinDir()).parent_path() / "share"; }

// A word in single quotes for sh.
std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string Output(const std::string& command) {
    std::string text;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    ::pclose(pipe);
    return text;
}

std::set<std::string> Words(const std::string& text) {
    std::set<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.insert(word);
    return words;
}

// What the completion offers for `words` (the last one is being completed), run by bash in
// `folder` the way bash runs it on a Tab.
std::set<std::string> Complete(const std::vector<std::string>& words,
                               const std::filesystem::path& folder) {
    std::string command = "cd " + Quote(folder.string()) + " && bash -c " +
                          Quote(
                              "source \"$1\"; shift; COMP_WORDS=(\"$@\"); "
                              "COMP_CWORD=$(($# - 1)); _qkprog; "
                              "printf '%s\\n' \"${COMPREPLY[@]}\"") +
                          " bash " +
                          Quote((Share() / "bash-completion/completions/qkprog").string());
    for (const std::string& word : words) command += " " + Quote(word);
    return Words(Output(command));
}

TEST(BashCompletion, OffersCommandsOptionsAndValuesWhereTheyBelong) {
    CliSandbox box;
    CliSandbox::Write(box / "fw.hex", ":00000001FF\n");
    struct Case {
        std::vector<std::string> words;
        std::set<std::string> expected;
    };
    const std::vector<Case> cases = {
        {{"qkprog", "pro"}, {"program", "project"}},
        {{"qkprog", "project", "c"}, {"create"}},
        {{"qkprog", "desc", ""}, {"encrypt", "decrypt"}},
        // A command's own options, and the top level's after a command.
        {{"qkprog", "project", "create", "--do"}, {"--download-limit"}},
        {{"qkprog", "program", "--ki"}, {"--kind"}},
        // The allowed values of an option, also after "=" (bash splits "--kind=E" there).
        {{"qkprog", "--kind", ""}, {"WR", "EMUL"}},
        {{"qkprog", "--kind", "=", "E"}, {"EMUL"}},
        {{"qkprog", "read", "--mode", "p"}, {"production"}},
        // An option's value is no command; a flag takes no value.
        {{"qkprog", "--chip", "project", "pro"}, {"program", "project"}},
        {{"qkprog", "--json", "cr"}, {"crc"}},
        {{"qkprog", "--kind", "=", "WR", "down"}, {"download"}},
        // File names for a file option and for a command's arguments.
        {{"qkprog", "program", "--file", "f"}, {"fw.hex"}},
        {{"qkprog", "convert", "f"}, {"fw.hex"}},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& word : c.words) line += word + " ";
        EXPECT_EQ(Complete(c.words, box.path()), c.expected) << line;
    }
}

// Every command --help lists, on the top level and below a command, is offered.
TEST(BashCompletion, OffersEveryCommandTheHelpLists) {
    CliSandbox box;
    const auto commandsInHelp = [&box](const std::vector<std::string>& path) {
        std::vector<std::string> args = path;
        args.push_back("--help");
        std::istringstream help(box.Run(args).out);
        std::set<std::string> commands;
        bool inList = false;
        for (std::string line; std::getline(help, line);) {
            if (line.rfind("Subcommands:", 0) == 0) {
                inList = true;
            } else if (inList && line.rfind("  ", 0) == 0) {
                std::istringstream words(line);
                std::string name;
                words >> name;
                commands.insert(name);
            } else if (inList && !line.empty()) {
                inList = false;
            }
        }
        return commands;
    };
    const std::set<std::string> top = commandsInHelp({});
    ASSERT_GT(top.size(), 10u);
    EXPECT_EQ(Complete({"qkprog", ""}, box.path()), top);
    for (const std::string& command : top) {
        const std::set<std::string> below = commandsInHelp({command});
        if (below.empty()) continue;
        EXPECT_EQ(Complete({"qkprog", command, ""}, box.path()), below) << command;
    }
}

// The manual pages come from the programs' --help: the page names the program, shows its
// options, and never the path it was built in.
TEST(ManualPages, AreWrittenFromTheProgramsHelp) {
    struct Case {
        std::string program;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"qkprog",
         {".TH QKPROG \"1\"", "\\-\\-simulate", "\\-\\-port", "\nprogram\n", "\ncompletion\n",
          "Exit codes", "progress bar", "exitCode", "duration", "messages", "null"}},
        {"qk-programmer", {".TH QK-PROGRAMMER \"1\"", "\\-\\-simulate", ".SH ENVIRONMENT"}},
    };
    for (const Case& c : cases) {
        if (!std::filesystem::exists(std::filesystem::path(BinDir()) / c.program)) continue;
        const std::filesystem::path page = Share() / "man/man1" / (c.program + ".1.gz");
        ASSERT_TRUE(std::filesystem::exists(page)) << page;
        const std::string text = Output("gzip -dc " + Quote(page.string()));
        for (const std::string& expected : c.expected) {
            EXPECT_NE(text.find(expected), std::string::npos) << c.program << ": " << expected;
        }
        EXPECT_EQ(text.find(BinDir()), std::string::npos) << c.program;
    }
}

}  // namespace
}  // namespace qk::test
