/*
 * Registers the ARM-only subcommands option-bytes and extern-flash write with CLI11. Each callback
 * runs inside a session, checks that the matching menu item is enabled, and then drives the
 * operation the window would start. The external-flash write swaps in a family hook that runs the
 * dialog without showing it.
 */
#include "cli/arm_commands.h"

#include <memory>
#include <string>
#include <vector>

#include "app/strings.h"
#include "arm/arm_burner.h"
#include "arm/arm_extern_dialog.h"
#include "cli/cli_session.h"
#include "cli/cli_texts.h"

namespace qk {
namespace {

struct OptionBytesOptions {
    bool readOnly = false;
};

struct ExternFlashOptions {
    std::string file;
};

int OptionBytes(CCliSession& session) {
    const int code = session.RequireEnabled(session.MenuEnabled(menu::kOptionBytes), "option-bytes");
    // Any code other than kExitPass from the enabled check becomes the command's result.
    if (code != kExitPass) return code;
    session.ShowLog();
    session.Window().ResetRecord();
    return session.WaitForStarted(session.Core().OptionBytesCommand(), "option-bytes");
}

int ExternFlashWrite(CCliSession& session, CCliOutput& out, const std::string& file) {
    int code = session.RequireEnabled(session.MenuEnabled(menu::kProgramExternFlash),
                                      "extern-flash write");
    if (code != kExitPass) return code;
    // The dialog's browse and Start, answered from the command line.
    auto status = std::make_shared<std::string>();
    auto succeeded = std::make_shared<bool>(false);
    CFamilyHooks hooks = session.Core().Hooks(kFamilyArm);
    // The hook captures the shared status and flag. What it writes while RunOperation runs is read
    // here afterwards.
    hooks.ProgramExternFlash = [file, status, succeeded](CBurner& b, std::vector<uint8_t>& work) {
        auto* arm = dynamic_cast<CArmBurner*>(&b);
        CArmExternFlashDialog dialog(arm, &work, b.langId);
        // The dialog is driven by calls alone: set up, load the file, then Start. Its status text
        // is kept even when Start fails.
        dialog.OnInitDialog();
        dialog.LoadFile(file);
        *succeeded = dialog.Start();
        *status = dialog.Status();
        return *succeeded;
    };
    session.Core().SetFamilyHooks(kFamilyArm, hooks);
    code = session.RunOperation(op::kExternFlash, "extern-flash write");
    if (!status->empty()) out.Print(*status);
    // The operation can pass while the hook reported failure; that case becomes kExitFail, with
    // the status in the message.
    if (code == kExitPass && !*succeeded) {
        out.Error(FormatText(Pick(clitext::kExternFlashFailed, session.LangId()), status->c_str()));
        return kExitFail;
    }
    return code;
}

}  // namespace

void AddArmCommands(CLI::App& app, CCliApp& cli) {
    // CLI11 writes the flag into this field during parsing, and the shared pointer captured by the
    // callback keeps the field alive after this function returns.
    auto optionBytes = std::make_shared<OptionBytesOptions>();
    CLI::App* optionCommand = app.add_subcommand(
        "option-bytes",
        "ARM: read the option bytes, show them decoded and write them back (menu \"OPTION "
        "BYTES\")");
    optionCommand->add_flag("--read-only", optionBytes->readOnly,
                            "Only read and show the option bytes");
    optionCommand->callback([&cli, optionBytes] {
        cli.Run("option-bytes", [&](CCliOutput& out) {
            CCliAnswers answers = AnswersOf(cli);
            // The sheet question is answered yes unless --read-only was given.
            answers.sheetAnswer = !optionBytes->readOnly;
            return RunInSession(cli, out, answers, true,
                                [](CCliSession& s) { return OptionBytes(s); });
        });
    });

    CLI::App* externCommand =
        app.add_subcommand("extern-flash", "ARM: the external QSPI flash (menu \"Program extern "
                                           "flash\")");
    // extern-flash given alone is rejected; exactly one of its subcommands must follow.
    externCommand->require_subcommand(1);
    auto externOptions = std::make_shared<ExternFlashOptions>();
    CLI::App* writeCommand =
        externCommand->add_subcommand("write", "Write a code file to the external flash");
    writeCommand->add_option("--file", externOptions->file, "Code file (.hex or .bin)")->required();
    writeCommand->callback([&cli, externOptions] {
        cli.Run("extern-flash write", [&](CCliOutput& out) {
            return RunInSession(cli, out, AnswersOf(cli), true, [&](CCliSession& s) {
                return ExternFlashWrite(s, out, externOptions->file);
            });
        });
    });
}

}  // namespace qk
