/*
 * Registers the firmware-update subcommand and runs it inside a CLI session. After the menu rule
 * and a check that some instrument is listed, it starts the core's firmware update, blocks until
 * the operation ends, then reads the results the window recorded. When the last result is not
 * Pass, the logged messages are searched for the connection-failure texts of either instrument
 * kind, so an unreachable instrument exits with the no-instrument code instead of a plain failure.
 * On success it connects once more to report the running firmware version as text and as the JSON
 * "firmware" value.
 */
#include "cli/firmware_command.h"

#include <string>
#include <vector>

#include "app/command_rules.h"
#include "app/strings.h"
#include "cli/cli_session.h"
#include "cli/cli_texts.h"

namespace qk {
namespace {

constexpr const char* kCommandName = "firmware-update";
constexpr TextPair kNoInstrument{"No %s instrument is connected", "未连接 %s 设备"};
constexpr TextPair kRunningFirmware{"Firmware: ", "固件："};

// Compares only the last tail.size() characters, so anything printed before the text on the same
// line is ignored; an empty tail gives false instead of matching every line.
bool EndsWith(const std::string& text, const std::string& tail) {
    return !tail.empty() && text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The update logs the connection failure of its kind when the instrument cannot be opened (at
// the start or after its restart into the boot loader).
bool ConnectionFailed(const CCliOutput& out, uint16_t langId) {
    // Both kinds' texts are picked in the session's language, because the messages are compared as
    // the log printed them.
    const std::string wr = Pick(txt::kConnectWrFailed, langId);
    const std::string emul = Pick(txt::kConnectEmulFailed, langId);
    for (const std::string& line : out.Messages()) {
        if (EndsWith(line, wr) || EndsWith(line, emul)) return true;
    }
    return false;
}

int UpdateFirmware(CCliSession& session, CCliOutput& out) {
    const uint16_t langId = session.LangId();
    int code = session.RequireEnabled(session.MenuEnabled(menu::kUpdateFirmware), kCommandName);
    if (code != kExitPass) return code;
    CProgrammerCore& core = session.Core();
    CBurner& burner = *core.burner();
    if (core.instruments().Entries().empty()) {
        out.Error(FormatText(Pick(kNoInstrument, langId), burner.deviceKind.c_str()));
        return kExitNoInstrument;
    }
    session.ShowLog();
    // The record is cleared before the start, so the results read after the wait belong to this
    // update alone.
    session.Window().ResetRecord();
    if (!core.StartFirmwareUpdate()) {
        out.Error(FormatText(Pick(clitext::kNotAvailable, langId), kCommandName));
        return kExitBadInput;
    }
    core.WaitForOperation();
    const std::vector<ResultKind> results = session.Window().Results();
    // An update that recorded no result at all counts as failed, like one whose last result is not
    // Pass.
    if (results.empty() || results.back() != ResultKind::Pass) {
        return ConnectionFailed(out, langId) ? kExitNoInstrument : kExitFail;
    }
    // The version the restarted instrument reports, for the production record.
    if (burner.Connect()) {
        const std::string firmware = burner.GetFirmwareVersion();
        burner.Disconnect();
        out.Print(Pick(kRunningFirmware, langId) + firmware);
        out.Set("firmware", firmware);
    }
    return kExitPass;
}

}  // namespace

void AddFirmwareCommand(CLI::App& app, CCliApp& cli) {
    app.add_subcommand(kCommandName,
                       "Update the instrument's own firmware from Firmware/WR.bin or "
                       "Firmware/EMUL.bin (menu \"Update Firmware\")")
        ->callback([&cli] {
            cli.Run(kCommandName, [&cli](CCliOutput& out) {
                return RunInSession(cli, out, AnswersOf(cli), true,
                                    [&out](CCliSession& s) { return UpdateFirmware(s, out); });
            });
        });
}

}  // namespace qk
