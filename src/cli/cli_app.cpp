/*
 * Registers qkprog's global options on the CLI11 parser and gives each command its frame. Run must
 * follow parsing: it reads whether --simulate was given, falls back to QK_SIMULATE, builds one
 * CCliOutput from the globals and keeps the exit code that Finish returns. Recorder creates one
 * CRecordWriter on first use and hands the same one to every later caller. LangId and Password
 * take the command line first, then the profile or the environment. The number helpers parse
 * decimal or "0x" text with an overflow check, and NumberValidator wraps them for CLI11.
 */
#include "cli/cli_app.h"

#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "app/profile.h"
#include "app/strings.h"
#include "formats/program_folder.h"

namespace qk {

void CCliApp::AddGlobalOptions(CLI::App& app) {
    // Global options may also follow the command name.
    app.fallthrough();
    // The option is kept so Run can tell whether it was given at all; expected(0, 1) allows a bare
    // --simulate, whose results are empty.
    simulateOption_ = app.add_option("--simulate",
                                     "Attach the simulated WR and EMUL instead of USB "
                                     "instruments; STATEFILE keeps their storage, counters and "
                                     "programmed chips between runs (also QK_SIMULATE)")
                          ->type_name("STATEFILE")
                          ->expected(0, 1);
    app.add_option("--kind", globals.kind, "Instrument kind")->check(CLI::IsMember({"WR", "EMUL"}));
    // allow_extra_args(false) takes one value per --port, so several instruments need the option
    // repeated.
    app.add_option("--port", globals.ports,
                   "Instrument by its list name or device path, or a serial port's device path "
                   "(default: the first of the kind); \"all\" or the option given several "
                   "times runs program, verify, erase, blank, read, uid or download on those "
                   "instruments at once")
        ->allow_extra_args(false);
    app.add_option("--sim-instruments", globals.simInstruments,
                   "Simulated instruments of each kind (default 1; also QK_SIM_INSTRUMENTS); "
                   "QK_SIM_LATENCY_MS sets their answer time per report, "
                   "QK_SIM_FAULT=KIND@N[#K],... makes report N of each (or of the K-th of each "
                   "kind) go wrong: silent, unplug, status or corrupt (e.g. unplug@40), "
                   "QK_SIM_TRACE=FILE appends every report to FILE")
        ->check(CLI::Range(1u, 64u));
    app.add_option("--chip", globals.chip, "Chip model (default: the last chip used)");
    app.add_option("--mode", globals.mode, "Burning mode")
        ->check(CLI::IsMember({"rd", "production", "isp", "extern", "service"}));
    app.add_option("--dev", globals.dev, "Description folder (default: DEV beside the program)");
    app.add_option("--lang", globals.lang,
                   "Language of the texts (default: the profile's, else the desktop locale's)")
        ->check(CLI::IsMember({"en", "zh"}));
    app.add_option("--log", globals.logFile, "Append the log to this file");
    app.add_option("--password", globals.password,
                   "Answer to a password prompt (hexadecimal digits); - reads it from standard "
                   "input. QK_PASSWORD keeps it out of the process list");
    app.add_flag("--yes", globals.yes, "Answer Yes/OK to confirmation questions");
    app.add_option("--data-type", globals.dataTypes,
                   "Answer to the CODE/EEPROM question of a chip with a DATA area or an EEPROM; "
                   "given once per code file, in the order of the files")
        ->check(CLI::IsMember({"code", "eeprom"}))
        ->allow_extra_args(false);
    app.add_flag("--json", globals.json, "Print one JSON object per command");
    app.add_flag("--quiet", globals.quiet, "Print only the result line");
    app.add_option("--record", globals.record,
                   "Production record store: a SQLite file, or a postgresql:// URL (default: "
                   "setting.ini [RECORD] Store, also QK_RECORD)")
        ->type_name("URL");
    app.add_option("--operator", globals.operatorName,
                   "Operator named in the production record (default: setting.ini [RECORD] "
                   "Operator)")
        ->type_name("NAME");
}

std::shared_ptr<CRecordWriter> CCliApp::Recorder() {
    // Built on the first call from the globals as they stand then; later changes to --dev,
    // --record or --operator do not reach it.
    if (!recorder_) {
        const std::filesystem::path dev =
            globals.dev.empty() ? ProgramFolder() / "DEV" : std::filesystem::path(globals.dev);
        recorder_ = std::make_shared<CRecordWriter>(
            LoadRecordSettings(dev, globals.record, globals.operatorName));
    }
    return recorder_;
}

uint16_t CCliApp::LangId() const {
    if (globals.lang == "en") return kLangEnglish;
    if (globals.lang == "zh") return kLangChinese;
    // The IsMember check lets only an empty --lang reach this line; the profile file is read on
    // each call.
    return CProfile(CProfile::DefaultPath("qk-programmer")).LangId();
}

std::optional<std::string> CCliApp::Password() const {
    // Each call with "-" consumes another line of standard input; end of input gives no answer,
    // and a trailing '\r' from CRLF input is dropped.
    if (globals.password == "-") {
        std::string line;
        if (!std::getline(std::cin, line)) return std::nullopt;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
    }
    if (!globals.password.empty()) return globals.password;
    const char* variable = std::getenv("QK_PASSWORD");
    if (variable != nullptr && *variable != '\0') return std::string(variable);
    return std::nullopt;
}

void CCliApp::Run(const std::string& command, const std::function<int(CCliOutput&)>& body) {
    // A given --simulate overrides the environment, even bare: the empty string still counts as a
    // request, so QK_SIMULATE is not consulted.
    if (simulateOption_ != nullptr && simulateOption_->count() > 0) {
        const std::vector<std::string>& values = simulateOption_->results();
        globals.simulate = values.empty() ? std::string() : values.front();
    }
    if (!globals.simulate) {
        const char* variable = std::getenv("QK_SIMULATE");
        if (variable != nullptr && *variable != '\0') globals.simulate = variable;
    }
    CCliOutputSettings settings;
    settings.json = globals.json;
    settings.quiet = globals.quiet;
    settings.logFile = globals.logFile;
    settings.progressBar = isatty(STDERR_FILENO) != 0;
    CCliOutput output(settings);
    output.Begin(command);
    if (!globals.logFile.empty()) {
        // A log file that cannot be opened stops the command before its body runs, with exit code
        // 2 and a FAIL result.
        if (!output.LogFileOpen()) {
            output.Error("cannot write the log file " + globals.logFile);
            exitCode = output.Finish(kExitBadInput);
            return;
        }
    }
    exitCode = output.Finish(body(output));
}

bool IsGangRun(const CCliGlobals& globals) {
    return globals.ports.size() > 1 || (globals.ports.size() == 1 && globals.ports[0] == "all");
}

bool ParseNumber64(const std::string& text, uint64_t& value) {
    // "0x" alone is not hexadecimal (size 2), so its 'x' fails as a decimal digit. No sign or
    // whitespace is accepted.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    if (digits.empty()) return false;
    const uint64_t base = hex ? 16 : 10;
    uint64_t result = 0;
    for (char c : digits) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return false;
        // Rejects before multiplying. Example: result 1844674407370955161 in base 10 with digit 6
        // exceeds (UINT64_MAX - 6) / 10 = 1844674407370955160; digit 5 passes and gives
        // UINT64_MAX.
        if (result > (UINT64_MAX - static_cast<uint64_t>(digit)) / base) return false;
        result = result * base + static_cast<uint64_t>(digit);
    }
    value = result;
    return true;
}

bool ParseNumber(const std::string& text, uint32_t& value) {
    uint64_t wide = 0;
    // "0x100000000" parses to 4294967296 and is refused here.
    if (!ParseNumber64(text, wide) || wide > 0xFFFFFFFFu) return false;
    value = static_cast<uint32_t>(wide);
    return true;
}

CLI::Validator NumberValidator() {
    return CLI::Validator(
        [](std::string& text) {
            uint32_t value = 0;
            return ParseNumber(text, value) ? std::string()
                                            : "not a number (decimal or 0x hexadecimal): " + text;
        },
        "NUMBER");
}

}  // namespace qk
