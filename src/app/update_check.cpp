/*
 * Checks the vendor web site for a newer release. Web addresses are built from setting.ini values,
 * a version string is cut from the fetched page, and the user is offered the download page.
 * MakeWebAddress normalises and validates each address, with the UTF-8 and URL helpers doing the
 * byte-level work. CheckForUpdates validates both addresses before any network request, fetches
 * the version page, compares versions and prompts through the main window. CUpdateCheck runs each
 * check on its own jthread and keeps the threads in runs_ under mutex_. The destructor asks every
 * run to stop and joins it, while Wait joins them without asking.
 */
#include "app/update_check.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace qk {
namespace {

// Why setting.ini gives no usable address; logged below the failure text.
constexpr TextPair kBadSiteAddress{
    "OfficialWebsiteAddress and CK_URL in setting.ini do not make a web address: give a host "
    "name, or an https:// or http:// address",
    "setting.ini 中的 OfficialWebsiteAddress 与 CK_URL 不能组成网址：请填写主机名，或 https:// "
    "或 http:// 地址"};
constexpr TextPair kBadDownloadAddress{
    "OfficialWebsiteAddress and DL_URL in setting.ini do not make a web address",
    "setting.ini 中的 OfficialWebsiteAddress 与 DL_URL 不能组成网址"};

// U+FFFD, the Unicode replacement character, is pushed in place of each invalid byte.
constexpr char32_t kReplacement = 0xFFFD;

// UTF-8 to code points; a byte that starts no valid sequence becomes U+FFFD, as the system's
// own conversion does.
std::u32string DecodeUtf8(std::string_view text) {
    // kSmallest holds the lowest code point each sequence length may encode, which rejects
    // overlong forms. Example: C0 80 decodes to 0, below 0x80, so C0 becomes U+FFFD. The lone 80
    // that follows has no valid lead and becomes a second U+FFFD.
    static constexpr char32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    std::u32string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t length = 0;
        char32_t code = 0;
        if (lead < 0x80) {
            length = 1;
            code = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            code = lead & 0x07;
        }
        // A sequence cut short by the end of the text is invalid. Only its lead byte is replaced,
        // and decoding resumes at the next byte.
        bool valid = length != 0 && i + length <= text.size();
        for (size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        // This rejects values above U+10FFFF, such as those from leads F5 to F7, and UTF-16
        // surrogate values.
        valid = valid && code >= kSmallest[length] && code <= 0x10FFFF &&
                !(code >= 0xD800 && code <= 0xDFFF);
        if (!valid) {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        out.push_back(code);
        i += length;
    }
    return out;
}

// There is no validity check here. Its one caller passes a slice of DecodeUtf8 output, so every
// code point is a valid scalar value.
std::string EncodeUtf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char32_t code : text) {
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (code >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (code >> 18)));
            out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return out;
}

std::string Lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool IsHostChar(unsigned char c) {
    return std::isalnum(c) != 0 || c == '.' || c == '-' || c == '_';
}

// host[:port], port 1-65535.
bool IsHostAndPort(std::string_view authority) {
    // Only the first colon splits the text. For "a:b:c" the port is "b:c", which fails the digit
    // test. Bracketed IPv6 literals also fail, since brackets are not host characters.
    const size_t colon = authority.find(':');
    const std::string_view host = authority.substr(0, colon);
    if (host.empty() || !std::all_of(host.begin(), host.end(), [](char c) {
            return IsHostChar(static_cast<unsigned char>(c));
        })) {
        return false;
    }
    if (colon == std::string_view::npos) return true;
    const std::string_view port = authority.substr(colon + 1);
    // At most five digits means std::stol can neither overflow nor throw here. Example: "8080"
    // gives 8080, while "0" and "99999" fail the 1–65535 range.
    if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c)) != 0;
        })) {
        return false;
    }
    const long value = std::stol(std::string(port));
    return value >= 1 && value <= 65535;
}

// Path, query and fragment with every byte outside the URL characters percent-encoded (a
// blank, a control character, a backslash, non-ASCII text ...).
std::string EncodeUrlTail(std::string_view tail) {
    // '%' is kept, so an escape already present such as "%20" passes through unchanged.
    static constexpr std::string_view kKept = "-._~:/?#[]@!$&'()*+,;=%";
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : tail) {
        const auto c = static_cast<unsigned char>(ch);
        // Examples: a blank becomes %20, a backslash becomes %5C, and the UTF-8 bytes C3 A9 become
        // %C3%A9.
        if (std::isalnum(c) != 0 || kKept.find(ch) != std::string_view::npos) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        }
    }
    return out;
}

// The length of a leading "scheme://", or 0 when the text starts with none.
size_t SchemeLength(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) != 0 ||
                               text[i] == '+' || text[i] == '-' || text[i] == '.')) {
        ++i;
    }
    // Requiring "://" keeps "host:8080" from being read as a scheme. There, i stops at 4, the next
    // text is ":80", and the result is 0.
    if (i == 0 || text.substr(i, 3) != "://") return 0;
    return i;
}

}  // namespace

CUpdateCheckSettings UpdateCheckSettingsFrom(const CAppSettings& settings, uint16_t langId) {
    CUpdateCheckSettings out;
    out.websiteUrl = settings.websiteUrl;
    out.checkUrl = settings.checkUrl;
    out.downloadUrl = settings.downloadUrl;
    out.productName = settings.productName;
    out.productVersion = settings.productVersion;
    out.versionLength = settings.versionLength;
    out.langId = langId;
    return out;
}

// Returns markerFound without a version when the marker is present but no cell or version follows
// it. Returns neither when the marker is missing.
CPageVersion LatestVersionFromPage(std::string_view page, std::string_view productName,
                                   int versionLength) {
    CPageVersion result;
    size_t marker = page.find(kVersionPageMarker);
    if (marker == std::string_view::npos) return result;
    result.markerFound = true;
    // When the marker appears more than once, the search starts from its second occurrence, not
    // the first.
    const size_t second = page.find(kVersionPageMarker, marker + kVersionPageMarker.size());
    if (second != std::string_view::npos) marker = second;

    std::string_view cellText;
    // The cell text runs from "<td" up to "</td>", including the opening tag. A cell with no
    // closing tag leaves it empty, so no version is found.
    const size_t cellStart = page.find("<td", marker);
    if (cellStart != std::string_view::npos) {
        const size_t cellEnd = page.find("</td>", cellStart);
        if (cellEnd != std::string_view::npos) {
            cellText = page.substr(cellStart, cellEnd - cellStart);
        }
    }
    // Working in code points makes versionLength count characters, not bytes. Example: a cell
    // "<td>Tool V1.2.3" with name "Tool" gives found 4 and start 4 + 1 + 4 + 1 = 10, and length 5
    // yields "1.2.3".
    const std::u32string cell = DecodeUtf8(cellText);
    const std::u32string name = DecodeUtf8(productName);
    const size_t found = cell.find(name + U' ');
    // The name and its blank, then one character (the "V" of "name Vx.y"); a cell without the
    // name counts it at position -1.
    const size_t start = (found == std::u32string::npos ? 0 : found + 1) + name.size() + 1;
    if (versionLength <= 0 || start >= cell.size()) return result;
    result.version =
        EncodeUtf8(std::u32string_view(cell).substr(start, static_cast<size_t>(versionLength)));
    return result;
}

bool MakeWebAddress(const std::string& text, std::string& url) {
    std::string_view rest = text;
    std::string scheme = "https";
    if (const size_t length = SchemeLength(text); length != 0) {
        scheme = Lower(rest.substr(0, length));
        if (scheme != "https" && scheme != "http") return false;
        rest.remove_prefix(length + 3);
    }
    const size_t hostEnd = rest.find_first_of("/?#");
    const std::string_view authority = rest.substr(0, hostEnd);
    if (!IsHostAndPort(authority)) return false;
    const std::string_view tail =
        hostEnd == std::string_view::npos ? std::string_view() : rest.substr(hostEnd);
    url = scheme + "://" + Lower(authority) + EncodeUrlTail(tail);
    return true;
}

bool VersionPageAddress(const CUpdateCheckSettings& settings, std::string& url) {
    // The version page is always a path on the web site; it cannot name another host.
    const std::string path =
        settings.checkUrl.starts_with('/') ? settings.checkUrl : "/" + settings.checkUrl;
    // Example: websiteUrl "host.test" with checkUrl "ver.html" builds "host.test/ver.html".
    return MakeWebAddress(settings.websiteUrl + path, url);
}

bool DownloadPageAddress(const CUpdateCheckSettings& settings, std::string& url) {
    // The two settings are joined as they stand, with no slash added between them.
    return MakeWebAddress(settings.websiteUrl + settings.downloadUrl, url);
}

CUpdateCheckOutcome CheckForUpdates(const CUpdateCheckSettings& settings, IHttpFetcher& fetcher,
                                    IMainWindow& window, const OpenUrlFn& openUrl,
                                    std::stop_token stop) {
    CUpdateCheckOutcome outcome;
    // Once a stop has been requested, any failure is reported as Cancelled and nothing is logged.
    // Otherwise a failure that carries a reason text counts as BadAddress and logs the reason
    // below the general failure line.
    const auto fail = [&](std::string error, const TextPair* reason) {
        outcome.error = std::move(error);
        if (stop.stop_requested()) {
            outcome.result = UpdateCheckResult::Cancelled;
            return outcome;
        }
        outcome.result =
            reason != nullptr ? UpdateCheckResult::BadAddress : UpdateCheckResult::Failed;
        window.LogText(false, "CLEAR");
        window.LogLine(Pick(text::kUpdateCheckFailed, settings.langId));
        if (reason != nullptr) window.LogLine(Pick(*reason, settings.langId));
        return outcome;
    };

    // The address checks come before the fetch, so a bad setting never leads to a network request.
    if (settings.websiteUrl.empty()) {
        return fail("setting.ini names no web site (OfficialWebsiteAddress)", nullptr);
    }
    std::string pageUrl;
    if (!VersionPageAddress(settings, pageUrl)) {
        return fail("OfficialWebsiteAddress + CK_URL is not a web address", &kBadSiteAddress);
    }
    if (!DownloadPageAddress(settings, outcome.downloadUrl)) {
        return fail("OfficialWebsiteAddress + DL_URL is not a web address", &kBadDownloadAddress);
    }

    const CHttpResponse response = fetcher.Get(pageUrl, stop);
    if (!response.answered) {
        return fail(response.error.empty() ? "no answer from " + pageUrl : response.error, nullptr);
    }
    const CPageVersion page =
        LatestVersionFromPage(response.body, settings.productName, settings.versionLength);
    outcome.latestVersion = page.version;
    // The failure text says whether the marker was missing or had no version after it. It also
    // appends any error the fetcher reported alongside its answer.
    if (page.version.empty()) {
        const std::string why = page.markerFound ? "the version page names no version behind \"" +
                                                       std::string(kVersionPageMarker) + "\""
                                                 : "the version page does not contain \"" +
                                                       std::string(kVersionPageMarker) + "\"";
        return fail(response.error.empty() ? why : why + " (" + response.error + ")", nullptr);
    }
    // Versions are compared as exact strings. Any difference, including an older page version,
    // leads to the offer.
    if (page.version == settings.productVersion) {
        outcome.result = UpdateCheckResult::UpToDate;
        return outcome;
    }
    // Checking for a stop again here keeps a check that was stopped during the fetch from opening
    // a prompt.
    if (stop.stop_requested()) {
        outcome.result = UpdateCheckResult::Cancelled;
        return outcome;
    }
    const std::string offer = FormatText(GetString(str::kNewVersionOffer, settings.langId),
                                         settings.productVersion.c_str(), page.version.c_str());
    if (window.MessageBox(offer, settings.productName, MsgButtons::YesNo, MsgIcon::None) !=
        MsgAnswer::Yes) {
        outcome.result = UpdateCheckResult::Declined;
        return outcome;
    }
    // An empty openUrl still reports Opened, even though no page is opened.
    if (openUrl) openUrl(outcome.downloadUrl);
    outcome.result = UpdateCheckResult::Opened;
    return outcome;
}

CUpdateCheck::CUpdateCheck(IMainWindow& window, std::shared_ptr<IHttpFetcher> fetcher,
                           OpenUrlFn openUrl)
    : window_(window), fetcher_(std::move(fetcher)), openUrl_(std::move(openUrl)) {}

CUpdateCheck::~CUpdateCheck() {
    // Clearing runs_ destroys each jthread, which requests a stop and joins. Any check still
    // running must finish before the destructor returns.
    std::lock_guard lock(mutex_);
    // A jthread asks its check to stop and waits for it.
    runs_.clear();
}

void CUpdateCheck::Start(CUpdateCheckSettings settings) {
    std::lock_guard lock(mutex_);
    // Finished runs are pruned on each Start, so runs_ holds only checks that may still be
    // running. The outcome of each check is discarded; the user sees only what CheckForUpdates
    // logs or asks.
    std::erase_if(runs_, [](const Run& run) { return run.done->load(); });
    auto done = std::make_shared<std::atomic<bool>>(false);
    // The thread holds its own copy of the settings and a shared done flag. It keeps `this`, so
    // the CUpdateCheck must outlive it, which the destructor's join ensures.
    std::jthread thread([this, done, settings = std::move(settings)](std::stop_token stop) {
        CheckForUpdates(settings, *fetcher_, window_, openUrl_, stop);
        done->store(true);
    });
    runs_.push_back(Run{std::move(done), std::move(thread)});
}

void CUpdateCheck::Wait() {
    std::vector<Run> runs;
    {
        std::lock_guard lock(mutex_);
        // The runs are taken out under the lock and joined after it is released. Start and the
        // destructor can therefore lock mutex_ while these joins wait for their checks to finish.
        runs.swap(runs_);
    }
    for (Run& run : runs) run.thread.join();
}

}  // namespace qk
