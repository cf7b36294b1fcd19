#include "app/http_fetch.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>

#include "formats/program_folder.h"

namespace qk {
namespace {

constexpr const char* kModuleFile = "libqk_http.so";

// Compares byte by byte, ignoring case; the unsigned char cast keeps tolower defined for bytes
// above 127. A text shorter than the prefix fails before std::equal could read past its end.
bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) return false;
    return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    });
}

// The module stays loaded for the life of the process: the fetchers it made run its code.
HttpModuleEntry LoadModule(const std::filesystem::path& path, std::string& error) {
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        // The loader's text names the file and why it cannot be used.
        const char* why = ::dlerror();
        error = std::string("cannot load the HTTP module: ") +
                (why ? why : path.string() + ": unknown error");
        return nullptr;
    }
    // When the symbol is missing, the module is closed and nullptr is returned, so nothing from it
    // stays in use.
    auto entry = reinterpret_cast<HttpModuleEntry>(::dlsym(module, kHttpModuleEntry));
    if (!entry) {
        error = path.string() + " is not the HTTP module of this program";
        ::dlclose(module);
    }
    return entry;
}

}  // namespace

bool IsWebAddress(const std::string& url) {
    return StartsWithNoCase(url, "https://") || StartsWithNoCase(url, "http://");
}

std::filesystem::path HttpModulePath() { return ExecutableFolder() / kModuleFile; }

CCurlHttpFetcher::CCurlHttpFetcher(std::filesystem::path caFile, size_t bodyLimit,
                                   CHttpTimeouts timeouts, std::filesystem::path modulePath)
    : caFile_(std::move(caFile)),
      bodyLimit_(bodyLimit),
      timeouts_(timeouts),
      modulePath_(std::move(modulePath)) {}

CHttpResponse CCurlHttpFetcher::Get(const std::string& url, std::stop_token stop) {
    CHttpResponse response;
    if (!IsWebAddress(url)) {
        response.error = "not an http:// or https:// address";
        return response;
    }
    IHttpFetcher* fetcher = nullptr;
    {
        std::lock_guard lock(loadMutex_);
        // A failed load leaves loaded_ empty, so the next request tries the load again and writes
        // its own error.
        if (!loaded_) {
            if (const HttpModuleEntry entry = LoadModule(modulePath_, response.error)) {
                loaded_.reset(entry(caFile_.c_str(), bodyLimit_, &timeouts_));
            }
        }
        fetcher = loaded_.get();
    }
    // Without a fetcher the response stays not answered and carries the load error.
    if (!fetcher) return response;
    return fetcher->Get(url, std::move(stop));
}

}  // namespace qk
