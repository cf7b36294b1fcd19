/*
 * Builds the "project create", "project info" and "download" commands and runs the first two for
 * three burner families. Each command picks its path from the burner the session holds at that
 * moment: an OTP/MTP burner goes to the otp_commands functions, an ARM burner to CreateArm and
 * ReportArmRestrictions, and any other burner must be a FLASH burner. Creation checks the options,
 * opens the code files through the session, writes the restriction bytes into the burner's blocks
 * and saves through the session's core. Info reopens a saved project and reports the same fields.
 * CLI11 fills the shared option structures before the callbacks run.
 */
#include "cli/project_commands.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/strings.h"
#include "cli/cli_session.h"
#include "arm/arm_burner.h"
#include "cli/cli_texts.h"
#include "cli/otp_commands.h"
#include "cli/device_commands.h"
#include "cli/gang_run.h"
#include "flash/flash_burner.h"

namespace qk {
namespace {

// Length of one bound U_ID in bytes, which is the 24 hexadecimal digits the --bind-uid help asks
// for.
constexpr size_t kUidBytes = 12;

// Raw option text as CLI11 stores it; numbers and hex stay strings until ValidateCreate or the ARM
// checks parse them. snStep defaults to "1", so it is present and checked even when --sn is not
// given.
struct CreateOptions {
    std::vector<std::string> files;
    std::string out;
    std::string downloadLimit;
    std::string burnLimit;
    std::vector<std::string> uids;
    std::string password;
    std::string sn;
    std::string snStep = "1";
    bool acceptOptions = false;
};

// The single project path that both "project info" and "download" take.
struct ProjectFile {
    std::string project;
};

// Each byte becomes two upper-case digits, in the order given and with no separator: {0x0A, 0xFF}
// gives "0AFF". The 4-byte buffer holds two digits and the terminator.
std::string Hex(const uint8_t* bytes, size_t count) {
    std::string text;
    char pair[4];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
        text += pair;
    }
    return text;
}

// Hexadecimal digits (blanks ignored) into at most `maxBytes` bytes; false for anything else or
// an odd number of digits.
bool HexBytes(const std::string& text, size_t maxBytes, std::vector<uint8_t>& bytes) {
    std::string digits;
    for (char c : text) {
        if (c == ' ') continue;
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return false;
        digits += c;
    }
    // These checks run before bytes is cleared, so on failure the caller's vector keeps its
    // earlier contents. For example, "DE AD BE EF" with maxBytes 4 gives four bytes, "ABC" fails
    // because it has an odd number of digits, and five digit pairs with maxBytes 4 fail.
    if (digits.empty() || digits.size() % 2 != 0 || digits.size() / 2 > maxBytes) return false;
    bytes.clear();
    for (size_t i = 0; i < digits.size(); i += 2) {
        // Each pair is parsed on its own, so "0aFf" gives 0x0A and 0xFF; the isxdigit pass above
        // means stoul only ever sees hex digits.
        bytes.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return true;
}

// Returns null, and prints an error naming the command, when the session's burner is not a FLASH
// burner; callers turn that into kExitBadInput.
CFlashBurner* FlashOf(CCliSession& session, CCliOutput& out, const char* command) {
    auto* flash = dynamic_cast<CFlashBurner*>(session.Core().burner());
    if (flash == nullptr) {
        out.Error(FormatText(Pick(clitext::kFlashOnly, session.LangId()), command));
    }
    return flash;
}

// The restrictions as "project info" shows them; the password only as set or not.
void ReportRestrictions(CFlashBurner& flash, CCliOutput& out) {
    const unsigned downloadLimit = flash.limitBlock[limit::kDownloadLimit];
    const uint32_t burnLimit = flash.programInfo.U32(pinfo::kBurnLimit);
    // The stored count is clamped to kMaxUids, so a larger byte cannot make the loop read past the
    // U_ID list.
    const size_t uidCount = std::min<size_t>(flash.limitBlock[limit::kUidCount], limit::kMaxUids);
    // Any non-zero byte counts as set; the password digits are never printed or put into JSON.
    const bool password = std::any_of(flash.projectPassword.begin(), flash.projectPassword.end(),
                                      [](uint8_t b) { return b != 0; });
    nlohmann::json uids = nlohmann::json::array();
    out.Print("Download limit: " + std::to_string(downloadLimit));
    out.Print("Burn limit: " + std::to_string(burnLimit));
    for (size_t i = 0; i < uidCount; ++i) {
        // The U_IDs sit back to back, kUidBytes apart, so the third one starts at kUidList + 24.
        const std::string uid = Hex(&flash.limitBlock[limit::kUidList + kUidBytes * i], kUidBytes);
        out.Print("Bound U_ID: " + uid);
        uids.push_back(uid);
    }
    out.Print(std::string("Password: ") + (password ? "set" : "none"));
    nlohmann::json restrictions = {{"downloadLimit", downloadLimit},
                                   {"burnLimit", burnLimit},
                                   {"uids", uids},
                                   {"password", password}};
    // The serial number fields are reported only when the enable bit is set in the serial flags,
    // so a project made without --sn has no "sn" key.
    if ((flash.programInfo.serialFlags() & pinfo::kSnEnable) != 0) {
        // The bytes are printed in stored order, lowest first, so a start value of 0x0102 reads
        // "0201" followed by zero bytes.
        const std::string sn = Hex(&flash.programInfo.bytes[pinfo::kSnValue], pinfo::kSerialSize);
        out.Print("SN start (little-endian): " + sn);
        out.Print("SN step: " + std::to_string(flash.programInfo.U16(pinfo::kSnStep)));
        restrictions["sn"] = sn;
        restrictions["snStep"] = flash.programInfo.U16(pinfo::kSnStep);
    }
    out.Set("restrictions", restrictions);
    out.Set("romSize", flash.programInfo.romSize());
}

CArmBurner* ArmOf(CCliSession& session) {
    return dynamic_cast<CArmBurner*>(session.Core().burner());
}

// The ARM restrictions as "project info" shows them; the password only as set or not.
void ReportArmRestrictions(CArmBurner& arm, CCliOutput& out) {
    const auto& r = arm.chipRecord;
    const unsigned downloadLimit = r[arec::kDownloadLimit];
    // The burn limit takes record bytes 73 to 76, highest byte first, which is the layout
    // CreateArm writes: 00 00 03 E8 reads as 1000.
    const uint32_t burnLimit = (uint32_t{r[73]} << 24) | (uint32_t{r[74]} << 16) |
                               (uint32_t{r[75]} << 8) | r[76];
    // Clamped for the same reason as in ReportRestrictions.
    const size_t uidCount = std::min<size_t>(r[arec::kUidCount], arec::kMaxUids);
    // Only the kPasswordSize bytes that start at kPassword are tested.
    const bool password = std::any_of(r.begin() + arec::kPassword,
                                      r.begin() + arec::kPassword + arec::kPasswordSize,
                                      [](uint8_t b) { return b != 0; });
    nlohmann::json uids = nlohmann::json::array();
    out.Print("Code size: " + std::to_string(arm.LoadedCodeSize()));
    out.Print("Download limit: " + std::to_string(downloadLimit));
    out.Print("Burn limit: " + std::to_string(burnLimit));
    for (size_t i = 0; i < uidCount; ++i) {
        const std::string uid = Hex(&r[arec::kUids + arec::kUidSize * i], arec::kUidSize);
        out.Print("Bound U_ID: " + uid);
        uids.push_back(uid);
    }
    out.Print(std::string("Password: ") + (password ? "set" : "none"));
    out.Set("restrictions", {{"downloadLimit", downloadLimit},
                             {"burnLimit", burnLimit},
                             {"uids", uids},
                             {"password", password}});
    out.Set("romSize", arm.GetRomSize());
    out.Set("codeSize", arm.LoadedCodeSize());
}

// Creates an ARM project. The options are checked against the ARM sizes, then the chip options are
// confirmed and the files opened, and last the chip record is filled in and saved. --sn is refused
// for this family.
int CreateArm(CCliSession& session, CCliOutput& out, const CreateOptions& o) {
    const uint16_t langId = session.LangId();
    const auto bad = [&](const std::string& option, const std::string& value) {
        out.Error(FormatText(Pick(clitext::kBadValue, langId), option.c_str(), value.c_str()));
        return kExitBadInput;
    };
    std::vector<uint8_t> password;
    // The password is limited to arec::kPasswordSize bytes, and its value is masked in the error
    // message.
    if (!o.password.empty() && !HexBytes(o.password, arec::kPasswordSize, password)) {
        return bad("--password", "****");
    }
    if (o.uids.size() > arec::kMaxUids) return bad("--bind-uid", std::to_string(o.uids.size()));
    if (!o.sn.empty()) return bad("--sn", o.sn);
    // A file is opened only while the confirmation and every earlier open have passed, so the
    // first failure stops loading and its code is returned.
    int code = ConfirmOptions(session, o.acceptOptions);
    for (const std::string& file : o.files) {
        if (code == kExitPass) code = session.OpenFile(file);
    }
    if (code != kExitPass) {
        ReportUnconfirmedOptions(session, out, langId);
        return code;
    }
    // The ARM burner is looked up only after the files are opened, from the burner the session
    // holds at that point.
    CArmBurner* arm = ArmOf(session);
    if (arm == nullptr) return kExitBadInput;
    auto& r = arm->chipRecord;
    // What OK on the restriction page stores.
    std::fill_n(r.begin() + arec::kPassword, arec::kPasswordSize, 0);
    // After the zero fill, a password shorter than the area overwrites only its leading bytes.
    std::copy(password.begin(), password.end(), r.begin() + arec::kPassword);
    uint32_t number = 0;
    // A missing or unparsable value stores 0; the cast keeps only the low 8 bits.
    r[arec::kDownloadLimit] = ParseNumber(o.downloadLimit, number) ? static_cast<uint8_t>(number) : 0;
    const uint32_t burnLimit = ParseNumber(o.burnLimit, number) ? number : 0;
    // Stored highest byte first: 1000 (0x3E8) writes 00 00 03 E8 to bytes 73 to 76.
    for (size_t i = 0; i < 4; ++i) r[73 + i] = static_cast<uint8_t>(burnLimit >> (24 - 8 * i));
    // Bit 0x02 of byte 53 follows the burn limit: it is set when the limit is non-zero and cleared
    // when it is 0.
    r[53] = static_cast<uint8_t>(burnLimit != 0 ? (r[53] | 0x02) : (r[53] & ~0x02));
    r[arec::kUidCount] = static_cast<uint8_t>(o.uids.size());
    std::vector<uint8_t> bytes;
    // U_ID number i is copied to kUids + kUidSize × i.
    for (size_t i = 0; i < o.uids.size(); ++i) {
        HexBytes(o.uids[i], kUidBytes, bytes);
        std::copy(bytes.begin(), bytes.end(),
                  r.begin() + static_cast<std::ptrdiff_t>(arec::kUids + arec::kUidSize * i));
    }
    // Binding U_IDs without a password asks for confirmation; any answer but OK ends with
    // kExitBadInput before anything is saved.
    if (!o.uids.empty() && password.empty() &&
        session.Window().MessageBox(Pick(clitext::kUidWithoutPassword, langId),
                                    Pick(txt::kTip, langId), MsgButtons::OkCancel,
                                    MsgIcon::Question) != MsgAnswer::Ok) {
        return kExitBadInput;
    }
    // As after OK on the settings sheet: a limited project takes a new identity.
    arm->UpdateView(true);
    // SaveFile writes to the -o path; if it fails the result is kExitFail and no report is
    // printed.
    if (!session.Core().SaveFile(o.out)) return kExitFail;
    session.ReportInfoList();
    ReportArmRestrictions(*arm, out);
    out.Set("project", o.out);
    return kExitPass;
}

// Checks every option before anything is loaded, so a bad value never leaves a half-made
// project behind.
int ValidateCreate(const CreateOptions& o, uint16_t langId, CCliOutput& out) {
    const auto bad = [&](const std::string& option, const std::string& value) {
        out.Error(FormatText(Pick(clitext::kBadValue, langId), option.c_str(), value.c_str()));
        return kExitBadInput;
    };
    uint32_t number = 0;
    // The download limit must fit the single byte it is stored in: 255 passes and 256 fails.
    if (!o.downloadLimit.empty() && (!ParseNumber(o.downloadLimit, number) || number > 255)) {
        return bad("--download-limit", o.downloadLimit);
    }
    if (!o.burnLimit.empty() && !ParseNumber(o.burnLimit, number)) {
        return bad("--burn-limit", o.burnLimit);
    }
    std::vector<uint8_t> bytes;
    // The FLASH password holds at most 4 bytes, which is 8 hexadecimal digits.
    if (!o.password.empty() && !HexBytes(o.password, 4, bytes)) return bad("--password", "****");
    if (o.uids.size() > limit::kMaxUids) return bad("--bind-uid", std::to_string(o.uids.size()));
    for (const std::string& uid : o.uids) {
        // A U_ID must be exactly kUidBytes long, so a shorter hex string that HexBytes accepts is
        // still refused here.
        if (!HexBytes(uid, kUidBytes, bytes) || bytes.size() != kUidBytes) {
            return bad("--bind-uid", uid);
        }
    }
    uint64_t sn = 0;
    if (!o.sn.empty() && !ParseNumber64(o.sn, sn)) return bad("--sn", o.sn);
    // This is checked even without --sn because snStep defaults to "1", and the value must fit the
    // 16-bit field that SetU16 writes.
    if (!ParseNumber(o.snStep, number) || number > 0xFFFF) return bad("--sn-step", o.snStep);
    // Any -o path that contains ".hex" or ".bin" anywhere is refused, so "a.bin.prj" fails too.
    const bool codeFile =
        o.out.find(".hex") != std::string::npos || o.out.find(".bin") != std::string::npos;
    if (codeFile) return bad("-o", o.out);
    return kExitPass;
}

// Dispatches by burner family: OTP/MTP first, then ARM. Only a FLASH burner goes through
// ValidateCreate and the steps below.
int Create(CCliSession& session, CCliOutput& out, const CreateOptions& o) {
    const uint16_t langId = session.LangId();
    // The OTP/MTP path takes no serial number, so --sn is refused; --sn-step and --accept-options
    // are not forwarded to it.
    if (OtpBurnerOf(session) != nullptr) {
        if (!o.sn.empty()) {
            out.Error(FormatText(Pick(clitext::kFlashOnly, langId), "--sn"));
            return kExitBadInput;
        }
        return OtpProjectCreate(session, out,
                                {o.files, o.out, o.downloadLimit, o.burnLimit, o.uids, o.password});
    }
    if (ArmOf(session) != nullptr) return CreateArm(session, out, o);
    int code = ValidateCreate(o, langId, out);
    if (code != kExitPass) return code;
    CFlashBurner* flash = FlashOf(session, out, "project create");
    if (flash == nullptr) return kExitBadInput;
    // Files open in the order given, and the first failure returns its code with nothing saved.
    for (const std::string& file : o.files) {
        code = session.OpenFile(file);
        if (code != kExitPass) return code;
    }
    // The burner is fetched again after loading instead of reusing the earlier pointer, so the
    // writes below go to the burner the session holds once the files are open.
    flash = FlashOf(session, out, "project create");
    if (flash == nullptr) return kExitBadInput;

    // What OK on the restriction page stores.
    std::vector<uint8_t> bytes;
    // Zeroing first means a shorter password leaves no earlier bytes behind; an all-zero array is
    // what ReportRestrictions and the U_ID prompt read as no password.
    flash->projectPassword.fill(0);
    if (!o.password.empty() && HexBytes(o.password, 4, bytes)) {
        std::copy(bytes.begin(), bytes.end(), flash->projectPassword.begin());
    }
    uint32_t number = 0;
    flash->limitBlock[limit::kDownloadLimit] =
        ParseNumber(o.downloadLimit, number) ? static_cast<uint8_t>(number) : 0;
    // An empty --burn-limit fails ParseNumber, so 0 is stored.
    flash->programInfo.SetU32(pinfo::kBurnLimit, ParseNumber(o.burnLimit, number) ? number : 0);
    // The current time in seconds, stored lowest byte first: 0x12345678 writes 78 56 34 12
    // starting at kProjectIdentity.
    const auto identity = static_cast<uint32_t>(std::time(nullptr));
    for (size_t i = 0; i < 4; ++i) {
        flash->limitBlock[limit::kProjectIdentity + i] = static_cast<uint8_t>(identity >> (8 * i));
    }
    flash->limitBlock[limit::kUidCount] = static_cast<uint8_t>(o.uids.size());
    for (size_t i = 0; i < o.uids.size(); ++i) {
        // ValidateCreate has already proved that each U_ID is kUidBytes long, so each copy fills
        // exactly one slot.
        HexBytes(o.uids[i], kUidBytes, bytes);
        std::copy(bytes.begin(), bytes.end(),
                  flash->limitBlock.begin() +
                      static_cast<std::ptrdiff_t>(limit::kUidList + kUidBytes * i));
    }
    // The test reads the stored array rather than the option text.
    const bool noPassword =
        std::all_of(flash->projectPassword.begin(), flash->projectPassword.end(),
                    [](uint8_t b) { return b == 0; });
    // This is the same confirmation as the ARM path; cancelling returns before RefreshDisplay and
    // SaveFile.
    if (!o.uids.empty() && noPassword &&
        session.Window().MessageBox(Pick(clitext::kUidWithoutPassword, langId),
                                    Pick(txt::kTip, langId), MsgButtons::OkCancel,
                                    MsgIcon::Question) != MsgAnswer::Ok) {
        return kExitBadInput;
    }
    if (!o.sn.empty()) {
        uint64_t sn = 0;
        // Both values were validated before loading, so the parse results are not checked again.
        ParseNumber64(o.sn, sn);
        ParseNumber(o.snStep, number);
        // The start value is written lowest byte first into both the program info and snCounter,
        // so 0x0102 starts 02 01.
        for (size_t i = 0; i < pinfo::kSerialSize; ++i) {
            flash->programInfo.SetU8(pinfo::kSnValue + i, static_cast<uint8_t>(sn >> (8 * i)));
            flash->snCounter[i] = static_cast<uint8_t>(sn >> (8 * i));
        }
        flash->programInfo.SetU16(pinfo::kSnStep, static_cast<uint16_t>(number));
        // Sets both the SN enable bit and the increment bit; the enable bit is what makes
        // ReportRestrictions show the SN fields.
        flash->programInfo.SetBits(pinfo::kSerialFlags, pinfo::kSnEnable | pinfo::kSnIncMode, true);
    }
    flash->RefreshDisplay();
    if (!session.Core().SaveFile(o.out)) return kExitFail;
    session.ReportInfoList();
    ReportRestrictions(*flash, out);
    out.Set("project", o.out);
    return kExitPass;
}

// Opens the saved project, shows its log, and reports chip, ROM size, info list and restrictions
// according to the burner family; an OTP/MTP project goes to OtpProjectInfo.
int Info(CCliSession& session, CCliOutput& out, const ProjectFile& options) {
    const int code = session.OpenProject(options.project);
    if (code != kExitPass) return code;
    session.ShowLog();
    if (OtpBurnerOf(session) != nullptr) return OtpProjectInfo(session, out);
    if (CArmBurner* arm = ArmOf(session)) {
        out.SetChip(arm->chipName);
        out.Print("Chip: " + arm->chipName);
        out.Print("ROM size: " + std::to_string(arm->GetRomSize()));
        session.ReportInfoList();
        ReportArmRestrictions(*arm, out);
        return kExitPass;
    }
    CFlashBurner* flash = FlashOf(session, out, "project info");
    if (flash == nullptr) return kExitBadInput;
    out.SetChip(flash->chipName);
    out.Print("Chip: " + flash->chipName);
    out.Print("ROM size: " + std::to_string(flash->programInfo.romSize()));
    session.ReportInfoList();
    ReportRestrictions(*flash, out);
    return kExitPass;
}

// Returns early through RequireEnabled when the window's Download control is disabled for the
// loaded project, then runs the download operation. The info list is reported only when the
// download passes.
int Download(CCliSession& session, const std::string& project) {
    int code = session.OpenProject(project);
    if (code != kExitPass) return code;
    code = session.RequireEnabled(session.Window().IsControlEnabled(ctl::kDownload), "download");
    if (code != kExitPass) return code;
    code = session.RunOperation(op::kDownload, "download");
    if (code == kExitPass) session.ReportInfoList();
    return code;
}

}  // namespace

// Options live in shared_ptr structures that the callbacks capture, so they outlive this function;
// CLI11 fills them before a callback runs.
void AddProjectCommands(CLI::App& app, CCliApp& cli) {
    CLI::App* project = app.add_subcommand("project", "Make and inspect burn projects");
    // Exactly one of create and info must follow "project".
    project->require_subcommand(1);

    auto create = std::make_shared<CreateOptions>();
    CLI::App* createCommand = project->add_subcommand(
        "create", "Load a code file for the chip, set the restrictions and save the project");
    createCommand
        ->add_option(
            "--file", create->files,
            "Code file (.hex, .srec, .elf or .bin); a chip with a DATA area may take a second one "
            "(see --data-type)")
        ->required()
        ->allow_extra_args(false);
    createCommand->add_option("-o,--out", create->out, "Project file to write")->required();
    createCommand->add_flag("--accept-options", create->acceptOptions,
                            "ARM: confirm the chip settings (OPTION) as the description gives "
                            "them");
    createCommand->add_option("--download-limit", create->downloadLimit,
                              "Downloads allowed per programmer (0-255, 0 = no limit)");
    createCommand->add_option("--burn-limit", create->burnLimit,
                              "Chips the programmer may program offline (0 = no limit)");
    createCommand->add_option("--bind-uid", create->uids,
                              "A programmer U_ID (24 hexadecimal digits) the project may be "
                              "downloaded to; repeat for more (at most 100, ARM 20)");
    createCommand->add_option("--password", create->password,
                              "Burn-file password, up to 8 hexadecimal digits (ARM: 6); - reads "
                              "it from standard input");
    CLI::Option* sn =
        createCommand->add_option("--sn", create->sn, "First serial number (counts up)");
    // CLI11 rejects --sn-step when --sn is absent, and the help shows the default "1".
    createCommand->add_option("--sn-step", create->snStep, "Serial number step")
        ->capture_default_str()
        ->needs(sn);
    createCommand->callback([&cli, create] {
        cli.Run("project create", [&](CCliOutput& out) {
            // With "-", the password is read as one line from standard input and a trailing
            // carriage return from a CRLF line is dropped, so the password never appears on the
            // command line.
            if (create->password == "-") {
                std::getline(std::cin, create->password);
                if (!create->password.empty() && create->password.back() == '\r') {
                    create->password.pop_back();
                }
            }
            return RunInSession(cli, out, AnswersOf(cli), true,
                                [&](CCliSession& s) { return Create(s, out, *create); });
        });
    });

    auto info = std::make_shared<ProjectFile>();
    CLI::App* infoCommand = project->add_subcommand(
        "info", "Chip, sizes, checksums and restrictions of a project (never its password)");
    infoCommand->add_option("FILE", info->project, "Project file")->required();
    infoCommand->callback([&cli, info] {
        cli.Run("project info", [&](CCliOutput& out) {
            return RunInSession(cli, out, AnswersOf(cli), false,
                                [&](CCliSession& s) { return Info(s, out, *info); });
        });
    });

    auto download = std::make_shared<ProjectFile>();
    // download is a top-level command, not part of "project". RunOnInstruments runs it for each
    // instrument with the project as the job's only file, which Download reads as files.front().
    CLI::App* downloadCommand = app.add_subcommand(
        "download", "Download a project into the programmer (the \"Download\" button)");
    downloadCommand->add_option("--project", download->project, "Project file")->required();
    downloadCommand->callback([&cli, download] {
        cli.Run("download", [&](CCliOutput& out) {
            return RunOnInstruments(cli, out, AnswersOf(cli), {download->project},
                                    [](CCliSession& s, CCliOutput&, const CInstrumentJob& job) {
                                        return Download(s, job.files.front());
                                    });
        });
    });
}

}  // namespace qk
