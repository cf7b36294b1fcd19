/*
 * Runs the check-update command in a terminal. ReadSettings loads setting.ini from the DEV folder
 * (or from the folder given by the dev option) and turns it into update-check settings.
 * CheckUpdate then runs the shared update check through a CCliWindow whose answers always confirm.
 * It reports the running and newest versions both as output fields and as printed lines, and maps
 * the outcome to an exit code. AddCheckUpdateCommand registers the subcommand, whose callback
 * hands CheckUpdate to cli.Run, and cli.Run supplies the output.
 */
#include "cli/update_commands.h"

#include <filesystem>
#include <string>

#include "app/app_settings.h"
#include "app/http_fetch.h"
#include "app/strings.h"
#include "app/update_check.h"
#include "cli/cli_window.h"
#include "formats/ini_file.h"
#include "formats/program_folder.h"

namespace qk {
namespace {

constexpr TextPair kCurrentVersion{"Current version: ", "当前版本："};
constexpr TextPair kLatestVersion{"Latest version: ", "官网版本："};
constexpr TextPair kDownloadPage{"Download page: ", "下载页面："};
constexpr TextPair kUpToDate{"This is the latest version", "已是最新版本"};

CAppSettings ReadSettings(const CCliApp& cli) {
    // An empty dev option falls back to DEV below the program folder; otherwise the given path is
    // used as is.
    const std::filesystem::path folder =
        cli.globals.dev.empty() ? ProgramFolder() / "DEV" : std::filesystem::path(cli.globals.dev);
    const std::filesystem::path file = folder / "setting.ini";
    // A missing setting.ini means every key at its default (no web site): the check then fails
    // the way it does without a network. Nothing is created here.
    if (!std::filesystem::exists(file)) return CAppSettings{};
    CIniFile ini(file.string());
    return ReadAppSettings(ini);
}

int CheckUpdate(CCliApp& cli, CCliOutput& output) {
    const uint16_t langId = cli.LangId();
    const CUpdateCheckSettings settings = UpdateCheckSettingsFrom(ReadSettings(cli), langId);
    // The terminal cannot open a browser: "opening" the download page prints its address, so
    // the offer needs no answer.
    CCliAnswers answers;
    answers.confirm = true;
    CCliWindow window(output, answers, langId);
    CCurlHttpFetcher fetcher;
    // The last argument is a callback taking a string, and it does nothing here.
    const CUpdateCheckOutcome outcome =
        CheckForUpdates(settings, fetcher, window, [](const std::string&) {});

    // These two fields are set before the outcome is examined, so they appear in the output even
    // when the check fails.
    output.Set("current", settings.productVersion);
    output.Set("latest", outcome.latestVersion);
    // UpToDate, Opened and Declined go on to print the versions. BadAddress ends with
    // kExitBadInput, while Failed and Cancelled end with kExitFail, each after reporting
    // outcome.error.
    switch (outcome.result) {
        case UpdateCheckResult::UpToDate:
        case UpdateCheckResult::Opened:
        case UpdateCheckResult::Declined:
            break;
        case UpdateCheckResult::BadAddress:
            output.Error(outcome.error);
            return kExitBadInput;
        case UpdateCheckResult::Failed:
        case UpdateCheckResult::Cancelled:
            output.Error(outcome.error);
            return kExitFail;
    }
    // Every result that reaches this point other than UpToDate (that is, Opened or Declined)
    // counts as an available update.
    const bool newer = outcome.result != UpdateCheckResult::UpToDate;
    output.Set("updateAvailable", newer);
    output.Print(Pick(kCurrentVersion, langId) + settings.productVersion);
    output.Print(Pick(kLatestVersion, langId) + outcome.latestVersion);
    if (newer) {
        output.Set("downloadUrl", outcome.downloadUrl);
        output.Print(Pick(kDownloadPage, langId) + outcome.downloadUrl);
    } else {
        output.Print(Pick(kUpToDate, langId));
    }
    return kExitPass;
}

}  // namespace

void AddCheckUpdateCommand(CLI::App& app, CCliApp& cli) {
    CLI::App* command = app.add_subcommand(
        "check-update",
        "Ask the web site in setting.ini for the newest version (menu \"Check For Updates\")");
    // Both lambdas capture cli by reference, so cli must outlive the parsed app.
    command->callback([&cli] {
        cli.Run("check-update", [&cli](CCliOutput& output) { return CheckUpdate(cli, output); });
    });
}

}  // namespace qk
