// The HTTP module: the libcurl fetcher, built as a shared module of its own so that libcurl and
// the many libraries it needs (TLS, Kerberos, LDAP …) are loaded only by a program that fetches a
// page, on its first request (see CCurlHttpFetcher). Its one entry is kHttpModuleEntry.
#include <curl/curl.h>
#include <strings.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "app/http_fetch.h"

namespace qk {
namespace {

// What the version page has always been asked with; the web site may look at either.
constexpr const char* kUserAgent = "A WinHTTP Example/1.0";
constexpr const char* kContentType = "Content-Type: application/x-www-form-urlencoded";
constexpr long kMaxRedirects = 10;

bool IsHttps(const std::string& url) { return ::strncasecmp(url.c_str(), "https://", 8) == 0; }

void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
    std::string* body = nullptr;
    size_t limit = 0;
    bool truncated = false;
    std::stop_token stop;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    const size_t room = transfer->limit - transfer->body->size();
    if (bytes > room) {
        transfer->body->append(data, room);
        transfer->truncated = true;
        // Anything but the number of bytes offered ends the transfer.
        return 0;
    }
    transfer->body->append(data, bytes);
    return bytes;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* transfer = static_cast<const Transfer*>(user);
    return transfer->stop.stop_requested() ? 1 : 0;
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Errors that end the reading of an answer that had begun; the body read so far still counts.
bool EndsReading(CURLcode code) {
    return code == CURLE_PARTIAL_FILE || code == CURLE_RECV_ERROR ||
           code == CURLE_OPERATION_TIMEDOUT;
}

class CurlFetcher : public IHttpFetcher {
public:
    CurlFetcher(std::string caFile, size_t bodyLimit, CHttpTimeouts timeouts)
        : caFile_(std::move(caFile)), bodyLimit_(bodyLimit), timeouts_(timeouts) {
        InitCurlOnce();
    }

    CHttpResponse Get(const std::string& url, std::stop_token stop) override;

private:
    std::string caFile_;
    size_t bodyLimit_;
    CHttpTimeouts timeouts_;
};

// The caller (CCurlHttpFetcher) has checked that `url` is an http:// or https:// address; the
// protocol list below refuses every other one all the same.
CHttpResponse CurlFetcher::Get(const std::string& url, std::stop_token stop) {
    CHttpResponse response;
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    std::unique_ptr<curl_slist, SlistDeleter> headers(curl_slist_append(nullptr, kContentType));
    if (!curl || !headers) {
        response.error = "cannot create an HTTP client";
        return response;
    }
    Transfer transfer{&response.body, bodyLimit_, false, stop};
    char errorText[CURL_ERROR_SIZE] = {};
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
    // Like the system's own client: a redirect may go up from http to https, never down.
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, IsHttps(url) ? "https" : "http,https");
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile_.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, caFile_.c_str());
    // libcurl has one limit for name resolution, connection and TLS handshake together, and
    // one for a stalled transfer in either direction: the receive time-out is the longer one.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(timeouts_.resolveMs) + timeouts_.connectMs);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(
        h, CURLOPT_LOW_SPEED_TIME,
        static_cast<long>(std::max({timeouts_.receiveMs, timeouts_.sendMs, 1000}) / 1000));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);

    const CURLcode code = curl_easy_perform(h);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    if (code == CURLE_OK) {
        response.answered = true;
        return response;
    }
    if (code == CURLE_ABORTED_BY_CALLBACK) {
        response.body.clear();
        response.error = "cancelled";
        return response;
    }
    if (code == CURLE_WRITE_ERROR && transfer.truncated) {
        response.answered = true;
        response.error = "the answer is longer than " + std::to_string(bodyLimit_) +
                         " bytes; only the first " + std::to_string(bodyLimit_) + " were read";
        return response;
    }
    response.answered = response.status != 0 && EndsReading(code);
    if (!response.answered) response.body.clear();
    response.error = errorText[0] != '\0' ? std::string(errorText) : curl_easy_strerror(code);
    return response;
}

}  // namespace
}  // namespace qk

extern "C" __attribute__((visibility("default"))) qk::IHttpFetcher* qk_new_curl_fetcher_v1(
    const char* caFile, size_t bodyLimit, const qk::CHttpTimeouts* timeouts) {
    return new qk::CurlFetcher(caFile ? caFile : "", bodyLimit, *timeouts);
}
