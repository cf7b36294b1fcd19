// One HTTP(S) GET of a web page, behind a small interface so that the page parsing of the update
// check runs without a network. CCurlHttpFetcher is the real one, over libcurl.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

namespace qk {

struct CHttpResponse {
    // True when the server answered (a status line arrived). The body may still be short: a read
    // that fails after the answer began ends the reading, and what was read so far counts.
    bool answered = false;
    long status = 0;
    std::string body;
    // Why the request failed, or why the reading ended early; empty when all went well.
    std::string error;
};

class IHttpFetcher {
public:
    virtual ~IHttpFetcher() = default;
    // GET `url`. A stop request ends the transfer as soon as the transport notices it; the
    // response then counts as not answered. Any thread may call it, several at once.
    virtual CHttpResponse Get(const std::string& url, std::stop_token stop) = 0;
};

// Time-outs of one request, in milliseconds.
struct CHttpTimeouts {
    int resolveMs = 5000;
    int connectMs = 10000;
    int sendMs = 5000;
    // Longest wait for the next bytes of the answer.
    int receiveMs = 15000;
};

// True when `url` starts with "https://" or "http://" (either case).
bool IsWebAddress(const std::string& url);

// The HTTP module beside the program's real file. It holds the libcurl fetcher, so that libcurl
// and the many libraries it needs are loaded only when a page is fetched, not at every start.
std::filesystem::path HttpModulePath();

// The module's one entry, under the name kHttpModuleEntry: a new libcurl fetcher, owned by the
// caller. `caFile` may be empty.
using HttpModuleEntry = IHttpFetcher* (*)(const char* caFile, size_t bodyLimit,
                                          const CHttpTimeouts* timeouts);
inline constexpr const char* kHttpModuleEntry = "qk_new_curl_fetcher_v1";

class CCurlHttpFetcher : public IHttpFetcher {
public:
    // A hostile or broken server must not fill the memory: the body is read up to this size.
    static constexpr size_t kDefaultBodyLimit = size_t{1} << 20;

    // The server's certificate is always checked, against the system's trusted authorities or,
    // when `caFile` is given, against the authorities in that file only. The module at
    // `modulePath` is loaded on the first request to a web address.
    explicit CCurlHttpFetcher(std::filesystem::path caFile = {},
                              size_t bodyLimit = kDefaultBodyLimit, CHttpTimeouts timeouts = {},
                              std::filesystem::path modulePath = HttpModulePath());

    // Only http:// and https:// addresses are fetched; redirects are followed to at most ten
    // further addresses, never from https:// down to http:// and never to another protocol.
    // When the module cannot be loaded the response is not answered and `error` says why.
    CHttpResponse Get(const std::string& url, std::stop_token stop) override;

private:
    std::filesystem::path caFile_;
    size_t bodyLimit_;
    CHttpTimeouts timeouts_;
    std::filesystem::path modulePath_;
    std::mutex loadMutex_;
    std::unique_ptr<IHttpFetcher> loaded_;
};

}  // namespace qk
