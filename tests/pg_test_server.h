// A private PostgreSQL server for tests and benchmarks: initdb and pg_ctl of the installed
// server package, a cluster in a temporary folder, listening only on a Unix socket in that
// folder. PostgreSQL refuses to run as root, so a root process runs the server as the package's
// "postgres" user, which owns the folder.
#pragma once

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace qk::test {

class CPgTestServer {
public:
    // `durable`: the server syncs its writes to disk as a production server does (benchmarks);
    // otherwise it skips that to keep tests quick.
    explicit CPgTestServer(bool durable = false) : durable_(durable) {}
    ~CPgTestServer() {
        Stop();
        if (!folder_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
        }
    }
    CPgTestServer(const CPgTestServer&) = delete;
    CPgTestServer& operator=(const CPgTestServer&) = delete;

    // The folder of initdb and pg_ctl of the newest installed server; empty when there is none.
    static std::filesystem::path BinFolder() {
        std::filesystem::path best;
        std::error_code error;
        for (const auto& entry :
             std::filesystem::directory_iterator("/usr/lib/postgresql", error)) {
            const std::filesystem::path bin = entry.path() / "bin";
            if (std::filesystem::exists(bin / "initdb") &&
                std::filesystem::exists(bin / "pg_ctl") && bin > best) {
                best = bin;
            }
        }
        return best;
    }

    // Makes the cluster on the first call, then starts the server. False with `message`.
    bool Start(std::string& message) {
        if (folder_.empty() && !Create(message)) return false;
        const std::string options = "-c listen_addresses='' -k " + folder_.string() +
                                    " -p 5432 -c max_connections=300" +
                                    (durable_ ? "" : " -c fsync=off -c synchronous_commit=off");
        if (!Run(Bin("pg_ctl") + " -D " + Data() + " -l " + Path("server.log") + " -w -t 60 -o \"" +
                 options + "\" start")) {
            message = "pg_ctl could not start the test server (see " + Path("server.log") + ")";
            return false;
        }
        running_ = true;
        return true;
    }

    void Stop() {
        if (running_) Run(Bin("pg_ctl") + " -D " + Data() + " -m fast -w stop");
        running_ = false;
    }

    // The URL of the server's database for the user the cluster was made with.
    std::string Url() const {
        return "postgresql://qk@/postgres?host=" + folder_.string() + "&port=5432";
    }

private:
    bool Create(std::string& message) {
        const std::filesystem::path bin = BinFolder();
        if (bin.empty()) {
            message = "no PostgreSQL server is installed (/usr/lib/postgresql/*/bin)";
            return false;
        }
        bin_ = bin;
        std::string pattern = (std::filesystem::temp_directory_path() / "qk-pg-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            message = "cannot make a folder for the test server";
            return false;
        }
        folder_ = pattern;
        if (::geteuid() == 0) {
            const passwd* user = ::getpwnam("postgres");
            if (user == nullptr || ::chown(pattern.c_str(), user->pw_uid, user->pw_gid) != 0) {
                message = "running as root, the test server needs the \"postgres\" user";
                return false;
            }
            asUser_ = "runuser -u postgres -- ";
        }
        if (!Run(Bin("initdb") + " -D " + Data() + " -U qk -A trust -E UTF8 --no-locale -N")) {
            message = "initdb failed in " + folder_.string();
            return false;
        }
        return true;
    }

    bool Run(const std::string& command) const {
        return std::system((asUser_ + command + " > /dev/null 2>&1").c_str()) == 0;
    }
    std::string Bin(const char* name) const { return (bin_ / name).string(); }
    std::string Data() const { return Path("data"); }
    std::string Path(const char* name) const { return (folder_ / name).string(); }

    bool durable_;
    bool running_ = false;
    std::filesystem::path bin_;
    std::filesystem::path folder_;
    std::string asUser_;
};

}  // namespace qk::test
