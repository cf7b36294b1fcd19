// Menu "Check For Updates": ask the maker's web site for the newest program version and offer to
// open the download page when it differs from the running one.
//
//   CUpdateCheck updates(window, std::make_shared<CCurlHttpFetcher>(),
//                        [](const std::string& url) { /* open url in the browser */ });
//   updates.Start(UpdateCheckSettingsFrom(core.settings(), core.langId()));
//
// Each Start runs one check on a worker thread of its own; the worker reaches the window only
// through IMainWindow (LogText, LogLine, MessageBox) and the open callback.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/app_settings.h"
#include "app/http_fetch.h"
#include "app/strings.h"
#include "burner/main_window.h"

namespace qk {

// The text on the version page in front of the table cell that names the newest version.
inline constexpr std::string_view kVersionPageMarker = "上位机软件下载";

// What the check reads from "setting.ini" (section "SET") and the window's language.
struct CUpdateCheckSettings {
    std::string websiteUrl;      // OfficialWebsiteAddress: host name of the web site
    std::string checkUrl;        // CK_URL: path of the version page
    std::string downloadUrl;     // DL_URL: appended to the web site for the download page
    std::string productName;     // Name
    std::string productVersion;  // Version: the running version
    int versionLength = 7;       // VersionLength
    uint16_t langId = kLangChinese;
};

CUpdateCheckSettings UpdateCheckSettingsFrom(const CAppSettings& settings, uint16_t langId);

// What the version page says.
struct CPageVersion {
    bool markerFound = false;
    // The `versionLength` characters that start two characters behind the product name and its
    // blank in the cell after the marker; empty when there are none.
    std::string version;
};

// Reads the newest version from the version page (UTF-8 text; characters are counted as code
// points). The marker's second occurrence is used when there is one, else the first; the cell
// runs from the first "<td" after it up to its "</td>". A cell without "name " takes the
// version from character (name length + 1) of the cell.
CPageVersion LatestVersionFromPage(std::string_view page, std::string_view productName,
                                   int versionLength);

// A web address made from setting.ini text: "https://" or "http://" (either case) followed by
// the rest, or a bare host name which means https. The host (letters, digits, ".", "-", "_",
// optionally ":port") ends at the first "/", "?" or "#"; what follows is kept with every byte
// outside the URL characters percent-encoded. False for any other scheme, an empty or odd host
// and user information ("user@host").
bool MakeWebAddress(const std::string& text, std::string& url);

// The version page: the web site followed by CK_URL (a "/" put in front when it has none).
bool VersionPageAddress(const CUpdateCheckSettings& settings, std::string& url);
// The download page: the web site followed directly by DL_URL.
bool DownloadPageAddress(const CUpdateCheckSettings& settings, std::string& url);

enum class UpdateCheckResult {
    Failed,      // no version from the web site: the failure text was logged
    BadAddress,  // setting.ini names no usable web address: the failure text and why
    UpToDate,    // the web site names the running version: nothing shown
    Declined,    // the offer was answered No
    Opened,      // the offer was answered Yes and the download page handed to the callback
    Cancelled,   // stopped before it reported anything
};

struct CUpdateCheckOutcome {
    UpdateCheckResult result = UpdateCheckResult::Failed;
    std::string latestVersion;
    std::string downloadUrl;
    // Why the version could not be had (the network's or the page's reason), for a caller that
    // can show more than the log's failure text.
    std::string error;
};

// Opens the download page; runs on the check's worker thread.
using OpenUrlFn = std::function<void(const std::string& url)>;

// One check, on the calling thread. Failures empty the log and log the failure text; a version
// that differs in any way from the running one (an older one too) gives the Yes/No offer.
CUpdateCheckOutcome CheckForUpdates(const CUpdateCheckSettings& settings, IHttpFetcher& fetcher,
                                    IMainWindow& window, const OpenUrlFn& openUrl,
                                    std::stop_token stop = {});

// The menu command: every Start runs one check on a new worker thread; checks started in a row
// run independently. The destructor stops the checks still running (a transfer ends at once, a
// check that has not reported yet reports nothing) and waits for them, so the window and the
// fetcher must outlive this object and the window must still answer a message box meanwhile.
class CUpdateCheck {
public:
    CUpdateCheck(IMainWindow& window, std::shared_ptr<IHttpFetcher> fetcher, OpenUrlFn openUrl);
    ~CUpdateCheck();
    CUpdateCheck(const CUpdateCheck&) = delete;
    CUpdateCheck& operator=(const CUpdateCheck&) = delete;

    void Start(CUpdateCheckSettings settings);
    // Waits until every check started so far has ended.
    void Wait();

private:
    struct Run {
        std::shared_ptr<std::atomic<bool>> done;
        std::jthread thread;
    };

    IMainWindow& window_;
    std::shared_ptr<IHttpFetcher> fetcher_;
    OpenUrlFn openUrl_;
    std::mutex mutex_;
    std::vector<Run> runs_;
};

}  // namespace qk
