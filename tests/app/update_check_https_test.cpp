// The update check over real HTTPS: a throwaway certificate authority and server certificate made
// with the openssl command line, "openssl s_server -WWW" serving files on 127.0.0.1, and
// CCurlHttpFetcher trusting that authority for these tests only.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "app/http_fetch.h"
#include "app/update_check.h"
#include "sim/recording_main_window.h"
#include "test_paths.h"

namespace qk {
namespace {

namespace fs = std::filesystem;

constexpr const char* kOpensslConfig = R"([req]
distinguished_name = dn
prompt = no
[dn]
CN = QK update test
[v3_ca]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[v3_server]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
)";

// Starts `args` in `folder` with no standard input and its output into `logFile`. The child is
// killed when this process ends, whatever way it ends.
pid_t Spawn(const std::vector<std::string>& args, const fs::path& folder, const fs::path& logFile) {
    // The argument array is built before fork, so the child only opens files, redirects them and
    // execs. The array points into `args` and must end with nullptr, as execvp requires.
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // fork gives -1 on failure. Callers treat any pid below or equal to 0 as "not started".
    const pid_t pid = fork();
    if (pid == 0) {
        // The kernel sends SIGKILL to the child once its parent goes away, so an aborted test run
        // leaves no s_server listening.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        // Any failure before or in exec ends the child with 127, so RunToEnd sees a non-zero exit.
        // _exit skips the parent's atexit handlers and the stdio buffers copied at fork.
        if (in < 0 || out < 0 || chdir(folder.c_str()) != 0) _exit(127);
        // Standard input is /dev/null, so openssl can never block waiting for typed input.
        // Standard output and standard error share one O_APPEND log, so the output of every
        // command collects in order in one file.
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// True only when the command started, exited on its own and returned 0. A signal, a failed exec
// (127) or any other status gives false. Output goes to folder/openssl.log.
bool RunToEnd(const std::vector<std::string>& args, const fs::path& folder) {
    const pid_t pid = Spawn(args, folder, folder / "openssl.log");
    if (pid < 0) return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// When openssl is not on PATH, execvp fails, the child exits with 127, and this returns false.
bool HasOpenssl() { return RunToEnd({"openssl", "version"}, fs::temp_directory_path()); }

// A port on 127.0.0.1 that nobody listens on right now.
int FreePort() {
    // Binding to port 0 lets the kernel pick an unused port, which is read back with getsockname.
    // The socket is closed before returning, so the port can be taken again before s_server binds
    // it; StartServer retries for that reason. Returns 0 when bind or getsockname fails.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
}

bool Accepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    return ok;
}

// A listening socket that never answers: the TLS handshake never ends.
class SilentServer {
public:
    // The socket listens but never accepts. The kernel still completes client connects from the
    // backlog of 4, so the client connects and then waits for a TLS answer that never comes. port_
    // stays 0 when any step fails, and the test asserts against that.
    SilentServer() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
            listen(fd_, 4) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port_ = ntohs(address.sin_port);
        }
    }
    ~SilentServer() { close(fd_); }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// The certificates and a running "openssl s_server -WWW" in a private folder; the server is
// killed and the folder removed with the object.
class HttpsServer {
public:
    // Each failing step returns early with pid_ still -1, so running() is false and SetUp prints
    // the openssl log. mkdtemp replaces the XXXXXX in place and creates the folder.
    HttpsServer() {
        std::string pattern = (fs::temp_directory_path() / "qk-https-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) return;
        folder_ = pattern;
        // Written first: every command below names test.cnf relative to folder_, which Spawn makes
        // the working directory.
        std::ofstream(folder_ / "test.cnf") << kOpensslConfig;
        // A P-256 key saved without a pass phrase (-nodes), so s_server can load server.key
        // without input.
        const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt",
                                             "ec_paramgen_curve:prime256v1", "-nodes"};
        // Self-signed authority valid for 2 days, with the v3_ca extensions, writing ca.key and
        // ca.pem.
        std::vector<std::string> ca = {"openssl",
                                       "req",
                                       "-x509",
                                       "-config",
                                       "test.cnf",
                                       "-extensions",
                                       "v3_ca",
                                       "-days",
                                       "2",
                                       "-subj",
                                       "/CN=QK update test CA",
                                       "-keyout",
                                       "ca.key",
                                       "-out",
                                       "ca.pem"};
        ca.insert(ca.end(), ec.begin(), ec.end());
        // New server key and signing request for CN=localhost.
        std::vector<std::string> request = {"openssl",    "req",   "-new",          "-config",
                                            "test.cnf",   "-subj", "/CN=localhost", "-keyout",
                                            "server.key", "-out",  "server.csr"};
        request.insert(request.end(), ec.begin(), ec.end());
        // The authority signs the request with the v3_server extensions. -CAcreateserial creates
        // the serial-number file the first signing needs.
        const std::vector<std::string> sign = {
            "openssl",   "x509",   "-req",      "-in",      "server.csr",
            "-CA",       "ca.pem", "-CAkey",    "ca.key",   "-CAcreateserial",
            "-days",     "2",      "-extfile",  "test.cnf", "-extensions",
            "v3_server", "-out",   "server.pem"};
        // The order is required: each command reads files the previous one wrote.
        if (!RunToEnd(ca, folder_) || !RunToEnd(request, folder_) || !RunToEnd(sign, folder_)) {
            return;
        }
        // Up to 3 tries, because the port from FreePort can be taken before s_server binds it.
        // StartServer sets pid_ only after the server accepts connections, which ends the loop.
        for (int attempt = 0; attempt < 3 && pid_ <= 0; ++attempt) StartServer();
    }
    // The server gets SIGTERM, then up to 100 checks 20 ms apart (about 2 s). If it is still
    // running, SIGKILL and a blocking waitpid reap it, so no zombie is left.
    ~HttpsServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (waitpid(pid_, &status, WNOHANG) == 0) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
            }
        }
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        if (!folder_.empty()) fs::remove_all(folder_, ec);
    }
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    bool running() const { return pid_ > 0; }
    // The log holds the output of every openssl command and of s_server, so a failed setup shows
    // its cause in SetUp's assertion.
    std::string Log() const {
        std::ifstream in(folder_ / "openssl.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    fs::path caFile() const { return folder_ / "ca.pem"; }
    // Files are served from the server's folder.
    void Serve(const std::string& name, const std::string& content) const {
        // With -WWW, s_server maps a request such as /ver.html to that file in its working
        // directory, which is folder_. Written in binary so the body compares byte for byte.
        std::ofstream(folder_ / name, std::ios::binary) << content;
    }
    std::string Url(const std::string& host, const std::string& path) const {
        return "https://" + host + ":" + std::to_string(port_) + path;
    }
    int port() const { return port_; }

private:
    // Binds only 127.0.0.1. Every 50 ms for up to 10 s it checks whether the child has already
    // exited (pid_ stays -1, so the constructor may retry) or accepts connections (pid_ is set).
    // At the deadline the child is killed and reaped.
    void StartServer() {
        port_ = FreePort();
        const pid_t pid =
            Spawn({"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port_), "-cert",
                   "server.pem", "-key", "server.key", "-WWW", "-quiet"},
                  folder_, folder_ / "openssl.log");
        if (pid <= 0) return;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            if (waitpid(pid, &status, WNOHANG) == pid) return;  // the port was taken meanwhile
            if (Accepts(port_)) {
                pid_ = pid;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }

    // Empty when mkdtemp failed; the destructor then removes nothing.
    fs::path folder_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// Read in binary so the expected body matches the served bytes exactly.
std::string SamplePage() {
    std::ifstream in(std::string(qk::test::TestDataDir()) + "/update/version_page.html",
                     std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class UpdateCheckHttps : public testing::Test {
protected:
    // One server and one set of certificates serve the whole suite. server_ stays null when
    // openssl is missing, and SetUp turns that into a skip.
    static void SetUpTestSuite() {
        if (HasOpenssl()) server_ = std::make_unique<HttpsServer>();
    }
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override {
        // GTEST_SKIP in SetUp skips the test body. A server that did not start is a failure
        // instead, not a skip.
        if (!server_) GTEST_SKIP() << "the openssl command is not installed";
        ASSERT_TRUE(server_->running()) << server_->Log();
    }

    static std::unique_ptr<HttpsServer> server_;
};

std::unique_ptr<HttpsServer> UpdateCheckHttps::server_;

// Trusting the throwaway authority and using the certificate's host name, the expected result is a
// complete 200 answer with an empty error.
TEST_F(UpdateCheckHttps, FetchesThePageFromATrustedServer) {
    server_->Serve("ver.html", SamplePage());
    CCurlHttpFetcher fetcher(server_->caFile());
    const CHttpResponse response = fetcher.Get(server_->Url("localhost", "/ver.html"), {});
    ASSERT_TRUE(response.answered) << response.error;
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, SamplePage());
    EXPECT_EQ(response.error, "");
}

TEST_F(UpdateCheckHttps, TheCertificateIsChecked) {
    server_->Serve("ver.html", SamplePage());
    struct Case {
        const char* name;
        bool testCa;
        const char* host;
    };
    const Case cases[] = {
        {"an authority the system does not trust", false, "localhost"},
        {"a certificate for another host name", true, "127.0.0.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCurlHttpFetcher fetcher(c.testCa ? server_->caFile() : fs::path());
        const CHttpResponse response = fetcher.Get(server_->Url(c.host, "/ver.html"), {});
        EXPECT_FALSE(response.answered);
        EXPECT_EQ(response.body, "");
        EXPECT_NE(response.error, "");
    }
}

TEST_F(UpdateCheckHttps, ABodyAboveTheLimitIsCutAtTheLimit) {
    const size_t limit = 64 * 1024;
    server_->Serve("big.html", std::string(3 * limit, 'x'));
    // The limit is 64 * 1024 = 65536 bytes against a 196608-byte file. The test expects an
    // answered response holding exactly the first 65536 bytes, plus an error saying it was cut.
    CCurlHttpFetcher fetcher(server_->caFile(), limit);
    const CHttpResponse response = fetcher.Get(server_->Url("localhost", "/big.html"), {});
    EXPECT_TRUE(response.answered);
    EXPECT_EQ(response.body, std::string(limit, 'x'));
    EXPECT_NE(response.error, "");
}

TEST_F(UpdateCheckHttps, CheckForUpdatesEndToEnd) {
    server_->Serve("ver.html", SamplePage());
    CUpdateCheckSettings settings;
    // The web site carries scheme and port, so only the check path changes between cases.
    settings.websiteUrl = "https://localhost:" + std::to_string(server_->port());
    settings.checkUrl = "/ver.html";
    settings.downloadUrl = "/download.html";
    settings.productName = "QK-Programmer";
    settings.productVersion = "1.0.0.0";
    settings.langId = kLangEnglish;

    struct Case {
        const char* name;
        bool testCa;
        const char* checkUrl;
        UpdateCheckResult result;
    };
    const Case cases[] = {
        {"a newer version is offered", true, "/ver.html", UpdateCheckResult::Opened},
        {"a page that is not there", true, "/missing.html", UpdateCheckResult::Failed},
        {"an untrusted server", false, "/ver.html", UpdateCheckResult::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty path means the throwaway authority is not trusted, so the "untrusted server"
        // case fails the handshake.
        CCurlHttpFetcher fetcher(c.testCa ? server_->caFile() : fs::path());
        // A fresh window per case, so LogContains sees only this case's lines.
        RecordingMainWindow window;
        std::vector<std::string> opened;
        settings.checkUrl = c.checkUrl;
        const CUpdateCheckOutcome outcome = CheckForUpdates(
            settings, fetcher, window, [&](const std::string& url) { opened.push_back(url); });
        EXPECT_EQ(outcome.result, c.result) << outcome.error;
        if (c.result == UpdateCheckResult::Opened) {
            EXPECT_EQ(outcome.latestVersion, "1.2.0.7");
            EXPECT_EQ(opened, std::vector<std::string>{settings.websiteUrl + "/download.html"});
        } else {
            EXPECT_TRUE(opened.empty());
            EXPECT_TRUE(window.LogContains(
                "Failed to get the version number from the official website, please check the "
                "network connection"));
        }
    }
}

TEST(UpdateCheckFetcher, OnlyWebAddressesAreFetched) {
    CCurlHttpFetcher fetcher;
    // Other schemes, a bare path and a host without a scheme must all be refused before any
    // answer.
    for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/",
                            "/etc/passwd", "localhost/ver.html"}) {
        SCOPED_TRACE(url);
        const CHttpResponse response = fetcher.Get(url, {});
        EXPECT_FALSE(response.answered);
        EXPECT_EQ(response.body, "");
        EXPECT_NE(response.error, "");
    }
}

TEST(UpdateCheckFetcher, ASilentServerEndsInAFailure) {
    SilentServer silent;
    ASSERT_NE(silent.port(), 0);
    const std::string url = "https://localhost:" + std::to_string(silent.port()) + "/ver.html";

    // The connect succeeds through the backlog, so only these time-outs end the wait; they are
    // kept short to keep the test fast.
    CHttpTimeouts shortWaits;
    shortWaits.resolveMs = 500;
    shortWaits.connectMs = 500;
    shortWaits.sendMs = 1000;
    shortWaits.receiveMs = 1000;
    const CHttpResponse timedOut =
        CCurlHttpFetcher({}, CCurlHttpFetcher::kDefaultBodyLimit, shortWaits).Get(url, {});
    EXPECT_FALSE(timedOut.answered);
    EXPECT_NE(timedOut.error, "");

    // With the normal time-outs a stop request ends the wait.
    std::stop_source stop;
    // Stops after 200 ms. The jthread joins at the end of the test, so the lambda never outlives
    // `stop`.
    std::jthread stopper([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop.request_stop();
    });
    const CHttpResponse stopped = CCurlHttpFetcher().Get(url, stop.get_token());
    EXPECT_FALSE(stopped.answered);
    EXPECT_EQ(stopped.error, "cancelled");
}

// Without its module the fetcher fails like a fetch without a network, and says why.
TEST(UpdateCheckFetcher, AMissingOrForeignModuleIsAFailureThatSaysSo) {
    // The process id in the name keeps parallel test processes from sharing the folder.
    const fs::path folder =
        fs::temp_directory_path() / ("qk-http-module-" + std::to_string(getpid()));
    fs::create_directories(folder);
    // The file exists but is not a shared library, so loading it must fail.
    std::ofstream(folder / "text.so") << "not a library";
    Dl_info libc{};
    // dladdr on getpid gives the file of the loaded C library: a real library that lacks the HTTP
    // module's entry point.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&::getpid), &libc), 0);
    struct Case {
        const char* what;
        fs::path module;
        std::string error;  // how the message starts; it names the module's file too
    };
    const Case cases[] = {
        {"no module", folder / "libqk_http.so", "cannot load the HTTP module: "},
        {"a file that is not a library", folder / "text.so", "cannot load the HTTP module: "},
        {"a library without the entry", libc.dli_fname,
         std::string(libc.dli_fname) + " is not the HTTP module of this program"},
    };
    CUpdateCheckSettings settings;
    // The fetch fails at loading the module, before any connection, so the port value is never
    // reached.
    settings.websiteUrl = "https://localhost:1";
    settings.checkUrl = "/ver.html";
    settings.downloadUrl = "/download.html";
    settings.langId = kLangEnglish;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The last argument is the module to load in place of the default one.
        CCurlHttpFetcher fetcher({}, CCurlHttpFetcher::kDefaultBodyLimit, {}, c.module);
        const CHttpResponse response = fetcher.Get("https://localhost:1/ver.html", {});
        EXPECT_FALSE(response.answered);
        EXPECT_EQ(response.body, "");
        EXPECT_EQ(response.error.substr(0, c.error.size()), c.error);
        // Besides the expected prefix, the message must name the module's path.
        EXPECT_NE(response.error.find(c.module.string()), std::string::npos) << response.error;

        RecordingMainWindow window;
        const CUpdateCheckOutcome outcome =
            CheckForUpdates(settings, fetcher, window, [](const std::string&) {});
        EXPECT_EQ(outcome.result, UpdateCheckResult::Failed);
        // CheckForUpdates is expected to pass the fetcher's error on unchanged in its outcome.
        EXPECT_EQ(outcome.error.substr(0, c.error.size()), c.error);
    }
    // This overload throws on failure, so a leftover folder fails the test.
    fs::remove_all(folder);
}

}  // namespace
}  // namespace qk
