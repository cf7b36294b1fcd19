// The update check without a network: the version page parsing, the web addresses made from
// setting.ini, the offer and the failure report, and the worker threads.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "app/strings.h"
#include "app/update_check.h"
#include "sim/recording_main_window.h"
#include "test_paths.h"

namespace qk {
namespace {

// Copied into std::string so pages can be built with +.
const std::string kMarker(kVersionPageMarker);
const char* kFailureText =
    "Failed to get the version number from the official website, please check the network "
    "connection";

// A table cell after the marker, where LatestVersionFromPage takes the version from.
std::string Cell(const std::string& text) { return "<tr><td>" + text + "</td></tr>"; }

std::string SamplePage() {
    std::ifstream in(std::string(qk::test::TestDataDir()) + "/update/version_page.html", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// From the cases: after the marker (the second one when there are several) the next <td> is read.
// When "name V" starts the cell, versionLength characters follow it. Otherwise the read starts
// name length + 1 characters from the start of "<td>". Lengths count characters, and the read is
// cut at "</td>".
TEST(UpdateCheckPage, LatestVersionFromPage) {
    struct Case {
        const char* name;
        std::string page;
        std::string productName;
        int versionLength;
        bool markerFound;
        std::string version;
    };
    const Case cases[] = {
        {"name, blank, V, version", kMarker + Cell("QK-Programmer V1.0.0.1"), "QK-Programmer", 7,
         true, "1.0.0.1"},
        {"the published page", SamplePage(), "QK-Programmer", 7, true, "1.2.0.7"},
        {"the marker as a cell of its own: the next cell",
         "<td>" + kMarker + "</td><td>QK-Programmer V2.0.0.0</td>", "QK-Programmer", 7, true,
         "2.0.0.0"},
        {"two markers use the second",
         kMarker + Cell("QK-Programmer V1.0.0.1") + kMarker + Cell("QK-Programmer V2.0.0.2"),
         "QK-Programmer", 7, true, "2.0.0.2"},
        {"three markers use the second",
         kMarker + Cell("QK-Programmer V1.0.0.1") + kMarker + Cell("QK-Programmer V2.0.0.2") +
             kMarker + Cell("QK-Programmer V3.0.0.3"),
         "QK-Programmer", 7, true, "2.0.0.2"},
        // "<td>" (4) and "ABCDEFGHIJ" (10) end at 14 = length of "QK-Programmer" + 1.
        {"no product name: from name length + 1 of the cell",
         kMarker + "<td>ABCDEFGHIJKLMNOPQRSTU</td>", "QK-Programmer", 7, true, "KLMNOPQ"},
        {"the name without its blank is no match", kMarker + "<td>QK-ProgrammerXV1.0.0.1</td>",
         "QK-Programmer", 7, true, "merXV1."},
        {"cut at the end of the cell", kMarker + Cell("QK-Programmer V1.2"), "QK-Programmer", 7,
         true, "1.2"},
        {"a longer VersionLength", kMarker + Cell("QK-Programmer V1.2.10.300"), "QK-Programmer", 9,
         true, "1.2.10.30"},
        {"VersionLength 0", kMarker + Cell("QK-Programmer V1.0.0.1"), "QK-Programmer", 0, true, ""},
        {"VersionLength negative", kMarker + Cell("QK-Programmer V1.0.0.1"), "QK-Programmer", -3,
         true, ""},
        {"nothing behind the name", kMarker + Cell("QK-Programmer V"), "QK-Programmer", 7, true,
         ""},
        {"no marker", Cell("QK-Programmer V1.0.0.1"), "QK-Programmer", 7, false, ""},
        {"marker, no cell", kMarker + " QK-Programmer V1.0.0.1", "QK-Programmer", 7, true, ""},
        {"cell never closed", kMarker + "<td>QK-Programmer V1.0.0.1", "QK-Programmer", 7, true, ""},
        {"the cell before the marker does not count",
         Cell("QK-Programmer V9.9.9.9") + kMarker + " nothing", "QK-Programmer", 7, true, ""},
        {"empty page", "", "QK-Programmer", 7, false, ""},
        // Characters, not bytes: a Chinese name and version text.
        {"Chinese name and version", kMarker + Cell("芯片烧录器 V版本1.0.0试用"), "芯片烧录器", 7,
         true, "版本1.0.0"},
        {"Chinese name absent: counted in characters", kMarker + "<td>一二三四五六七八九</td>",
         "芯片烧录器", 3, true, "三四五"},
        {"a broken byte is one character", kMarker + "<td>\xFF\xFEQK-Programmer V1.0.0.1</td>",
         "QK-Programmer", 7, true, "1.0.0.1"},
        {"a broken byte in the version", kMarker + "<td>QK-Programmer V1.\xC3\x28.0</td>",
         "QK-Programmer", 5, true, "1.\xEF\xBF\xBD(."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // markerFound and version are checked separately: a marker with no usable cell gives true
        // and an empty version.
        const CPageVersion result = LatestVersionFromPage(c.page, c.productName, c.versionLength);
        EXPECT_EQ(result.markerFound, c.markerFound);
        EXPECT_EQ(result.version, c.version);
    }
}

TEST(UpdateCheckPage, BinaryJunkDoesNotBreakTheParser) {
    std::string junk;
    // 131 is odd, so each run of 256 steps gives every byte value once: 4096 bytes hold each value
    // 16 times, including '<', '>' and invalid UTF-8.
    for (int i = 0; i < 4096; ++i) junk.push_back(static_cast<char>((i * 131 + 7) & 0xFF));
    // The cell is opened without its '>', so the parser meets an unfinished tag among junk. Only
    // the marker and the lack of a crash are checked.
    const std::string page = junk + kMarker + "<td" + junk + "</td>" + junk;
    const CPageVersion result = LatestVersionFromPage(page, "QK-Programmer", 7);
    EXPECT_TRUE(result.markerFound);
    EXPECT_EQ(LatestVersionFromPage(junk, "QK-Programmer", 7).version, "");
}

TEST(UpdateCheckAddress, MakeWebAddress) {
    struct Case {
        const char* text;
        bool ok;
        const char* url;
    };
    // From the cases: a missing scheme becomes https. Scheme and host are lowercased, the path
    // keeps its case. Only http and https pass. User info, spaces in the host, port 0, 65536, an
    // empty port or a non-numeric port, and a missing host are refused. Spaces, backslash, CR, LF
    // and non-ASCII in the path are percent-encoded.
    const Case cases[] = {
        {"www.example.com", true, "https://www.example.com"},
        {"www.example.com/ver.html", true, "https://www.example.com/ver.html"},
        {"HTTPS://WWW.Example.COM:8443/Ver.html", true, "https://www.example.com:8443/Ver.html"},
        {"http://example.com/a?b=c#d", true, "http://example.com/a?b=c#d"},
        {"127.0.0.1:4433/p", true, "https://127.0.0.1:4433/p"},
        // A "://" further on belongs to the query, not to a scheme.
        {"www.example.com/go?to=ftp://x", true, "https://www.example.com/go?to=ftp://x"},
        {"www.example.com/软件 下载\\x\r\n", true,
         "https://www.example.com/%E8%BD%AF%E4%BB%B6%20%E4%B8%8B%E8%BD%BD%5Cx%0D%0A"},
        {"", false, ""},
        {"ftp://example.com/", false, ""},
        {"file:///etc/passwd", false, ""},
        {"javascript:alert(1)", false, ""},
        {"https://", false, ""},
        {"https:///path", false, ""},
        {"https://trusted.example.com@evil.example/", false, ""},
        {"user@example.com", false, ""},
        {"exa mple.com", false, ""},
        {"example.com:0", false, ""},
        {"example.com:65536", false, ""},
        {"example.com:", false, ""},
        {"example.com:80x", false, ""},
        {"/ver.html", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // On failure the output must stay "unchanged", so callers can keep an old value.
        std::string url = "unchanged";
        EXPECT_EQ(MakeWebAddress(c.text, url), c.ok);
        EXPECT_EQ(url, c.ok ? c.url : "unchanged");
    }
}

TEST(UpdateCheckAddress, PagesOfTheWebSite) {
    CUpdateCheckSettings settings;
    settings.websiteUrl = "www.example.com";
    settings.checkUrl = "/tools/ver.html";
    settings.downloadUrl = "/tools/download.html";
    std::string url;
    ASSERT_TRUE(VersionPageAddress(settings, url));
    EXPECT_EQ(url, "https://www.example.com/tools/ver.html");
    ASSERT_TRUE(DownloadPageAddress(settings, url));
    EXPECT_EQ(url, "https://www.example.com/tools/download.html");

    // CK_URL is a path on the web site: without its "/" it still cannot name another host.
    settings.checkUrl = ".evil.example/ver.html";
    ASSERT_TRUE(VersionPageAddress(settings, url));
    EXPECT_EQ(url, "https://www.example.com/.evil.example/ver.html");
    // DL_URL follows the web site directly.
    settings.downloadUrl = "?page=download";
    ASSERT_TRUE(DownloadPageAddress(settings, url));
    EXPECT_EQ(url, "https://www.example.com?page=download");
    // Directly after the host, "@" would turn the host into user info and make evil.example the
    // host, so it is refused.
    settings.downloadUrl = "@evil.example/";
    EXPECT_FALSE(DownloadPageAddress(settings, url));
}

// The language id comes from the caller; every other field is copied from CAppSettings.
TEST(UpdateCheckAddress, SettingsComeFromSettingIni) {
    CAppSettings app;
    app.websiteUrl = "www.example.com";
    app.checkUrl = "/ver.html";
    app.downloadUrl = "/dl.html";
    app.productName = "QK-Programmer";
    app.productVersion = "1.0.0.0";
    app.versionLength = 9;
    const CUpdateCheckSettings settings = UpdateCheckSettingsFrom(app, kLangEnglish);
    EXPECT_EQ(settings.websiteUrl, app.websiteUrl);
    EXPECT_EQ(settings.checkUrl, app.checkUrl);
    EXPECT_EQ(settings.downloadUrl, app.downloadUrl);
    EXPECT_EQ(settings.productName, app.productName);
    EXPECT_EQ(settings.productVersion, app.productVersion);
    EXPECT_EQ(settings.versionLength, 9);
    EXPECT_EQ(settings.langId, kLangEnglish);
}

// Answers every GET with one scripted response and records the addresses asked for.
class FakeFetcher : public IHttpFetcher {
public:
    // One scripted response is returned as a copy for every call. The mutex guards `urls`, since
    // worker tests call Get from their own threads.
    CHttpResponse response;
    std::vector<std::string> urls;
    std::mutex mutex;

    CHttpResponse Get(const std::string& url, std::stop_token) override {
        std::lock_guard lock(mutex);
        urls.push_back(url);
        return response;
    }
};

// A successful fetch: answered, status 200, empty error.
CHttpResponse Answer(const std::string& body) {
    CHttpResponse response;
    response.answered = true;
    response.status = 200;
    response.body = body;
    return response;
}

CUpdateCheckSettings Settings() {
    CUpdateCheckSettings settings;
    settings.websiteUrl = "www.example.com";
    settings.checkUrl = "/ver.html";
    settings.downloadUrl = "/download.html";
    settings.productName = "QK-Programmer";
    settings.productVersion = "1.0.0.0";
    settings.langId = kLangEnglish;
    return settings;
}

// A fresh rig per case keeps fetched addresses, messages and opened pages from leaking between
// cases.
struct CheckRig {
    FakeFetcher fetcher;
    RecordingMainWindow window;
    std::vector<std::string> opened;

    CUpdateCheckOutcome Run(const CUpdateCheckSettings& settings, std::stop_token stop = {}) {
        // Something from before: a failure report empties the log first.
        window.LogText(false, "earlier line\r\n");
        return CheckForUpdates(
            settings, fetcher, window, [this](const std::string& url) { opened.push_back(url); },
            stop);
    }
};

TEST(UpdateCheck, AnyDifferenceOffersTheDownloadPage) {
    struct Case {
        const char* web;
        uint16_t langId;
        MsgAnswer answer;
        UpdateCheckResult result;
    };
    // Newer, older and non-numeric versions all count as a difference. Only the user's answer
    // separates Opened from Declined.
    const Case cases[] = {
        {"1.0.0.1", kLangEnglish, MsgAnswer::Yes, UpdateCheckResult::Opened},
        {"0.9.9.9", kLangEnglish, MsgAnswer::Yes, UpdateCheckResult::Opened},
        {"1.0.0.a", kLangChinese, MsgAnswer::Yes, UpdateCheckResult::Opened},
        {"2.0.0.0", kLangEnglish, MsgAnswer::No, UpdateCheckResult::Declined},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.web);
        CheckRig rig;
        rig.fetcher.response = Answer(kMarker + Cell(std::string("QK-Programmer V") + c.web));
        rig.window.messageAnswers.push_back(c.answer);
        CUpdateCheckSettings settings = Settings();
        settings.langId = c.langId;
        const CUpdateCheckOutcome outcome = rig.Run(settings);

        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(outcome.latestVersion, c.web);
        ASSERT_EQ(rig.fetcher.urls, std::vector<std::string>{"https://www.example.com/ver.html"});
        ASSERT_EQ(rig.window.messages.size(), 1u);
        // The offer names the installed version, then the page's version, in the language chosen
        // by langId.
        EXPECT_EQ(rig.window.messages[0].text,
                  FormatText(GetString(str::kNewVersionOffer, c.langId), "1.0.0.0", c.web));
        EXPECT_EQ(rig.window.messages[0].buttons, MsgButtons::YesNo);
        const std::vector<std::string> opened =
            c.answer == MsgAnswer::Yes
                ? std::vector<std::string>{"https://www.example.com/download.html"}
                : std::vector<std::string>{};
        EXPECT_EQ(rig.opened, opened);
        // An offer leaves earlier log lines in place; only failures empty the log.
        EXPECT_TRUE(rig.window.LogContains("earlier line"));
    }
}

TEST(UpdateCheck, TheSameVersionShowsNothing) {
    CheckRig rig;
    rig.fetcher.response = Answer(SamplePage());
    CUpdateCheckSettings settings = Settings();
    settings.productVersion = "1.2.0.7";
    EXPECT_EQ(rig.Run(settings).result, UpdateCheckResult::UpToDate);
    EXPECT_TRUE(rig.window.messages.empty());
    EXPECT_TRUE(rig.opened.empty());
    // Up to date must not touch the log at all: it still holds exactly the one earlier line.
    EXPECT_EQ(rig.window.LogTextNow(), "earlier line\r\n");
}

TEST(UpdateCheck, FailuresEmptyTheLogAndReportOnce) {
    struct Case {
        const char* name;
        std::string websiteUrl;
        std::string downloadUrl;
        CHttpResponse response;
        UpdateCheckResult result;
        bool fetched;
        const char* reason;  // the further line naming the setting, if any
    };
    // No answer and no status, only a transport error.
    CHttpResponse unreachable;
    unreachable.error = "Could not resolve host: www.example.com";
    CHttpResponse notFound = Answer("<html>404 Not Found</html>");
    notFound.status = 404;
    CHttpResponse cutShort = Answer(kMarker + "<td>QK-Programmer");
    cutShort.error = "transfer closed with outstanding read data remaining";
    // Address errors are caught before fetching (fetched false) and name the settings involved.
    // The others fail after one fetch and never mention setting.ini.
    const Case cases[] = {
        {"empty web site", "", "/download.html", Answer(""), UpdateCheckResult::Failed, false,
         nullptr},
        {"no answer", "www.example.com", "/download.html", unreachable, UpdateCheckResult::Failed,
         true, nullptr},
        {"a page without the marker", "www.example.com", "/download.html", notFound,
         UpdateCheckResult::Failed, true, nullptr},
        {"a page cut short", "www.example.com", "/download.html", cutShort,
         UpdateCheckResult::Failed, true, nullptr},
        {"an empty page", "www.example.com", "/download.html", Answer(""),
         UpdateCheckResult::Failed, true, nullptr},
        {"another protocol", "file:///etc", "/download.html", Answer(""),
         UpdateCheckResult::BadAddress, false, "OfficialWebsiteAddress and CK_URL"},
        {"a download page on another host", "www.example.com", "@evil.example/", Answer(""),
         UpdateCheckResult::BadAddress, false, "OfficialWebsiteAddress and DL_URL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CheckRig rig;
        rig.fetcher.response = c.response;
        CUpdateCheckSettings settings = Settings();
        settings.websiteUrl = c.websiteUrl;
        settings.downloadUrl = c.downloadUrl;
        const CUpdateCheckOutcome outcome = rig.Run(settings);

        EXPECT_EQ(outcome.result, c.result);
        EXPECT_FALSE(outcome.error.empty());
        EXPECT_EQ(rig.fetcher.urls.size(), c.fetched ? 1u : 0u);
        EXPECT_TRUE(rig.window.messages.empty());
        EXPECT_TRUE(rig.opened.empty());
        const std::string log = rig.window.LogTextNow();
        EXPECT_FALSE(rig.window.LogContains("earlier line"));
        // find and rfind meet only when the text occurs at most once. The next line requires it at
        // least once.
        EXPECT_EQ(log.find(kFailureText), log.rfind(kFailureText));
        EXPECT_NE(log.find(kFailureText), std::string::npos);
        if (c.reason != nullptr) {
            EXPECT_NE(log.find(c.reason), std::string::npos) << log;
        } else {
            EXPECT_EQ(log.find("setting.ini"), std::string::npos) << log;
        }
    }
}

// The stop is requested before either run, so both end Cancelled whatever the response: a valid
// page or an empty failed answer.
TEST(UpdateCheck, AStoppedCheckReportsNothing) {
    CheckRig rig;
    rig.fetcher.response = Answer(kMarker + Cell("QK-Programmer V2.0.0.0"));
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(rig.Run(Settings(), stop.get_token()).result, UpdateCheckResult::Cancelled);
    // Empty response: neither answered nor any error.
    rig.fetcher.response = CHttpResponse{};
    EXPECT_EQ(rig.Run(Settings(), stop.get_token()).result, UpdateCheckResult::Cancelled);
    EXPECT_TRUE(rig.window.messages.empty());
    EXPECT_TRUE(rig.window.LogContains("earlier line"));
    EXPECT_FALSE(rig.window.LogContains(kFailureText));
}

// A fetcher whose GET waits until it is stopped (or gives up after a bounded time).
class StalledFetcher : public IHttpFetcher {
public:
    // condition_variable_any with a stop_token wakes when a stop is requested. The predicate is
    // always false, so only a stop or the 20 s bound ends the wait. The local mutex is there only
    // because the wait needs one.
    CHttpResponse Get(const std::string&, std::stop_token stop) override {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        wake.wait_for(lock, stop, std::chrono::seconds(20), [] { return false; });
        CHttpResponse response;
        // The error text tells a stop apart from the 20 s bound.
        response.error = stop.stop_requested() ? "cancelled" : "timed out";
        return response;
    }
};

TEST(UpdateCheckWorker, ChecksStartedInARowRunIndependently) {
    RecordingMainWindow window;
    auto fetcher = std::make_shared<FakeFetcher>();
    fetcher->response = Answer(kMarker + Cell("QK-Programmer V3.0.0.0"));
    std::mutex openedMutex;
    std::vector<std::string> opened;
    // The open callback can run on worker threads, hence its own mutex.
    CUpdateCheck updates(window, fetcher, [&](const std::string& url) {
        std::lock_guard lock(openedMutex);
        opened.push_back(url);
    });
    // Two starts in a row without Wait, then a third after Wait. The test expects three separate
    // fetches, offers and opened pages: a new start does not drop one that is running.
    updates.Start(Settings());
    updates.Start(Settings());
    updates.Wait();
    updates.Start(Settings());
    updates.Wait();
    EXPECT_EQ(fetcher->urls.size(), 3u);
    EXPECT_EQ(window.messages.size(), 3u);
    EXPECT_EQ(opened.size(), 3u);
}

TEST(UpdateCheckWorker, ClosingStopsARunningCheckSilently) {
    RecordingMainWindow window;
    {
        // The check stalls in Get until destruction. The empty callback is never called, because
        // nothing is offered.
        CUpdateCheck updates(window, std::make_shared<StalledFetcher>(), {});
        updates.Start(Settings());
    }
    // Destruction must end the stalled check without any log line or message.
    EXPECT_TRUE(window.logCalls.empty());
    EXPECT_TRUE(window.messages.empty());
}

}  // namespace
}  // namespace qk
