#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "test_paths.h"

extern char** environ;

namespace qk::test {

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// A private home for one test: HOME, XDG_CONFIG_HOME and XDG_DATA_HOME point into it, so the
// profile and the production record qkprog writes are the test's own. Removed at the end.
class CliSandbox {
public:
    CliSandbox() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qk-cli-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data()) ? std::filesystem::path(pattern) : "";
    }
    ~CliSandbox() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    CliSandbox(const CliSandbox&) = delete;
    CliSandbox& operator=(const CliSandbox&) = delete;

    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    const std::filesystem::path& path() const { return path_; }

    // Runs qkprog with `args`; `extraEnv` entries ("NAME=value") are added to (or replace) the
    // environment. Standard input is /dev/null unless `input` is given.
    RunResult Run(const std::vector<std::string>& args,
                  const std::vector<std::string>& extraEnv = {},
                  const std::string& input = {}) const {
        const std::string program = std::string(qk::test::BinDir()) + "/qkprog";
        std::vector<std::string> argStore{program};
        argStore.insert(argStore.end(), args.begin(), args.end());
        std::vector<std::string> envStore;
        const std::vector<std::string> own = {"HOME=" + path_.string(),
                                              "XDG_CONFIG_HOME=" + (path_ / "config").string(),
                                              "XDG_DATA_HOME=" + (path_ / "data").string(),
                                              "QK_SIMULATE=", "QK_PASSWORD=", "QK_RECORD="};
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry(*e);
            const std::string name = entry.substr(0, entry.find('='));
            bool replaced = false;
            for (const auto& list : {own, extraEnv})
                for (const std::string& o : list)
                    if (o.substr(0, o.find('=')) == name) replaced = true;
            if (!replaced) envStore.push_back(entry);
        }
        // An entry of `extraEnv` replaces the sandbox's own one of the same name.
        for (const std::string& o : own) {
            bool replaced = false;
            for (const std::string& e : extraEnv)
                if (e.substr(0, e.find('=')) == o.substr(0, o.find('='))) replaced = true;
            if (!replaced) envStore.push_back(o);
        }
        envStore.insert(envStore.end(), extraEnv.begin(), extraEnv.end());

        const std::filesystem::path outFile = path_ / ".stdout";
        const std::filesystem::path errFile = path_ / ".stderr";
        const std::filesystem::path inFile = path_ / ".stdin";
        {
            std::ofstream in(inFile, std::ios::binary);
            in << input;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, inFile.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        std::vector<char*> argv;
        for (std::string& a : argStore) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& e : envStore) envp.push_back(e.data());
        envp.push_back(nullptr);

        RunResult result;
        pid_t pid = 0;
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
            int status = 0;
            if (waitpid(pid, &status, 0) == pid && WIFEXITED(status))
                result.exitCode = WEXITSTATUS(status);
        }
        posix_spawn_file_actions_destroy(&actions);
        result.out = Slurp(outFile);
        result.err = Slurp(errFile);
        return result;
    }

    static std::string Slurp(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static void Write(const std::filesystem::path& file, const std::string& bytes) {
        std::ofstream out(file, std::ios::binary);
        out << bytes;
    }

private:
    std::filesystem::path path_;
};

// The last non-empty line of a text.
inline std::string LastLine(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    std::string last;
    while (std::getline(lines, line))
        if (!line.empty()) last = line;
    return last;
}

}  // namespace qk::test
