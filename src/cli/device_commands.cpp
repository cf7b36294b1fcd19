/*
 * Registers the device subcommands on a CLI11 app and carries out each one through a CCliSession
 * and its core. Every callback goes through cli.Run. List and chips run through RunInSession, and
 * the others run through RunInSession or RunOnInstruments, which call a plain function here once
 * per session or instrument job. Commands that take files first run LoadConfirmed, which confirms
 * the chip settings on request and then opens each path in order. Results go to CCliOutput twice:
 * as printed tab-separated or "Name: value" lines, and as keyed values set through Set and Crc.
 * Read sends OTP and MTP burners to their own path. For other burners it picks a range, slices the
 * read-back image and writes it in the format that the output file's extension selects.
 */
#include "cli/device_commands.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>

#include "app/port.h"
#include "app/strings.h"
#include "burner/serial_ports.h"
#include "cli/cli_session.h"
#include "cli/cli_texts.h"
#include "cli/file_commands.h"
#include "cli/gang_run.h"
#include "cli/otp_commands.h"
#include "flash/flash_burner.h"
#include "formats/code_file.h"
#include "formats/crc16.h"
#include "formats/elf_file.h"
#include "formats/hex_file.h"
#include "formats/srec_file.h"

namespace qk {

// Splits the list at commas and ORs the bit of each known step, so duplicates and order do not
// matter. An empty list returns true with no bits. An empty item, as in "erase,,verify", is
// reported as an unknown step with `bad` empty. On failure `bits` keeps the steps found before the
// bad one.
bool ParseSteps(const std::string& list, uint8_t& bits, std::string& bad) {
    bits = 0;
    std::istringstream items(list);
    std::string step;
    while (std::getline(items, step, ',')) {
        if (step == "erase") {
            bits |= pinfo::kStepErase;
        } else if (step == "blank") {
            bits |= pinfo::kStepBlank;
        } else if (step == "program") {
            bits |= pinfo::kStepProgram;
        } else if (step == "verify") {
            bits |= pinfo::kStepVerify;
        } else {
            bad = step;
            return false;
        }
    }
    return true;
}

// --accept-options: the chip settings as the description or the project give them count as
// confirmed (ARM and RISC-V load code only after that).
int ConfirmOptions(CCliSession& session, bool accept) {
    // Always passes; a family without a ConfirmOptions hook, or a call without --accept-options,
    // changes nothing.
    CBurner& burner = *session.Core().burner();
    const CFamilyHooks& hooks = session.Core().Hooks(burner.family);
    if (accept && hooks.ConfirmOptions) hooks.ConfirmOptions(burner);
    return kExitPass;
}

void ReportUnconfirmedOptions(CCliSession& session, CCliOutput& out, uint16_t langId) {
    CBurner& burner = *session.Core().burner();
    const CFamilyHooks& hooks = session.Core().Hooks(burner.family);
    // Prints only when the family has an OptionsConfirmed hook and it answers false, so other
    // failures get no extra hint.
    if (hooks.OptionsConfirmed && !hooks.OptionsConfirmed(burner)) {
        out.Error(Pick(clitext::kOptionsUnconfirmed, langId));
    }
}

namespace {

// The step bits that ApplySteps replaces; every other mode-flag bit is carried over unchanged.
constexpr uint8_t kStepMask =
    pinfo::kStepErase | pinfo::kStepBlank | pinfo::kStepProgram | pinfo::kStepVerify;

// Filled by CLI11 from --file, --project and --accept-options; AddFileOptions makes --file and
// --project exclude each other.
struct FileOptions {
    // Code files, loaded in order (a chip with a DATA area takes its code and its EEPROM data
    // from two files).
    std::vector<std::string> files;
    std::string project;
    bool acceptOptions = false;
    // The paths to load ("Open" takes code and project files alike).
    std::vector<std::string> Paths() const {
        // Files take precedence over the project. With neither, the list is empty: program refuses
        // that, while info and verify then load nothing and use what the session already holds.
        if (!files.empty()) return files;
        if (!project.empty()) return {project};
        return {};
    }
};

struct ProgramOptions : FileOptions {
    std::string steps;
};

struct ReadOptions {
    std::string out;
    std::string eepromOut;
    std::string address;
    std::string size;
};

struct ChipsOptions {
    std::string family;
};

int LoadPaths(CCliSession& session, const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        // Stops at the first path that fails to open and returns its code, so later files are not
        // opened.
        const int code = session.OpenFile(path);
        if (code != kExitPass) return code;
    }
    return kExitPass;
}

// Confirms the chip settings when asked, then loads.
int LoadConfirmed(CCliSession& session, CCliOutput& out, const std::vector<std::string>& paths,
                  bool acceptOptions, uint16_t langId) {
    int code = ConfirmOptions(session, acceptOptions);
    if (code == kExitPass) code = LoadPaths(session, paths);
    // Runs after a failure in either step, but only prints something when the chip settings are
    // still unconfirmed.
    if (code != kExitPass) ReportUnconfirmedOptions(session, out, langId);
    return code;
}

// --- listing commands ----------------------------------------------------------------------

int List(CCliSession& session, CCliOutput& out) {
    // One device link serves both instrument scans; each kind gets a fresh CPort filtered by the
    // configured device prefix.
    auto link = std::make_shared<CDeviceLink>(session.Transport());
    nlohmann::json instruments = nlohmann::json::array();
    for (const char* kind : {"WR", "EMUL"}) {
        CPort port(link);
        port.SetDevicePrefix(session.Core().settings().devicePrefix);
        port.SetDeviceKind(kind);
        port.RefreshAll();
        for (const CPortEntry& entry : port.Entries()) {
            out.Print(std::string(kind) + "\t" + entry.name + "\t" + entry.path);
            instruments.push_back({{"kind", kind}, {"name", entry.name}, {"path", entry.path}});
        }
    }
    // The listing holds nothing for a script to read then: say so (a listing still passes).
    if (instruments.empty()) out.Error(Pick(clitext::kNoInstrumentFound, session.LangId()));
    // The serial ports the Port list offers with an ARM or RISC-V chip, whatever chip is chosen.
    std::vector<PortEntry> serial;
    // Serial ports are added after the empty check, so the "no instrument" message can appear
    // while PORT lines are still listed.
    AddSerialPorts(serial);
    for (const PortEntry& entry : serial) {
        out.Print("PORT\t" + entry.name + "\t" + entry.path);
        instruments.push_back({{"kind", "PORT"}, {"name", entry.name}, {"path", entry.path}});
    }
    out.Set("instruments", instruments);
    return kExitPass;
}

// Case-insensitive ASCII comparison, so "flash" matches "FLASH". Lengths are compared first
// because this form of std::equal reads as many characters from `b` as `a` has. The casts to
// unsigned char keep std::tolower away from negative values.
bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

int Chips(CCliSession& session, CCliOutput& out, const ChipsOptions& options, uint16_t langId) {
    nlohmann::json chips = nlohmann::json::array();
    // Without --family the check cannot fail; with it, the flag is set only once a family matches.
    bool familyFound = options.family.empty();
    for (const CChipFamily& family : session.Core().chipList().families()) {
        if (!options.family.empty() && !SameName(family.name, options.family)) continue;
        familyFound = true;
        for (const CChipSeries& series : family.series) {
            for (const std::string& model : series.models) {
                out.Print(family.name + "\t" + series.name + "\t" + model);
                chips.push_back(
                    {{"family", family.name}, {"series", series.name}, {"model", model}});
            }
        }
    }
    // The array is set before the unknown-family check, so a bad --family still reports an empty
    // "chips" list next to its error.
    out.Set("chips", chips);
    if (!familyFound) {
        out.Error(FormatText(Pick(clitext::kUnknownFamily, langId), options.family.c_str()));
        return kExitBadInput;
    }
    return kExitPass;
}

int Info(CCliSession& session, CCliOutput& out, const FileOptions& options, uint16_t langId) {
    int code = LoadConfirmed(session, out, options.Paths(), options.acceptOptions, langId);
    if (code != kExitPass) return code;
    session.ShowLog();
    CProgrammerCore& core = session.Core();
    CBurner& burner = *core.burner();
    std::string familyName;
    std::string seriesName;
    // The family is found by its code and the series by whether its model list holds the current
    // chip model. If several series list the model, the last one wins. If none does, the name is
    // printed empty.
    for (const CChipFamily& family : core.chipList().families()) {
        if (family.code != burner.family) continue;
        familyName = family.name;
        for (const CChipSeries& series : family.series) {
            if (std::find(series.models.begin(), series.models.end(), core.chipModel()) !=
                series.models.end()) {
                seriesName = series.name;
            }
        }
    }
    out.Print("Chip: " + core.chipModel());
    out.Print("Family: " + familyName);
    out.Print("Series: " + seriesName);
    out.Print("Instrument: " + burner.deviceKind);
    out.Print(std::string("Mode: ") + BurnModeName(burner.burnMode));
    out.Print("ROM size: " + std::to_string(burner.GetRomSize()));
    session.ReportInfoList();
    // Status pane 0 is skipped, and so is any empty pane text.
    for (const auto& [pane, text] : session.Window().StatusPanes()) {
        if (pane > 0 && !text.empty()) out.Print(text);
    }
    out.Set("family", familyName);
    out.Set("series", seriesName);
    out.Set("instrument", burner.deviceKind);
    out.Set("mode", BurnModeName(burner.burnMode));
    out.Set("romSize", burner.GetRomSize());
    return kExitPass;
}

// --- device operations -----------------------------------------------------------------------

int ApplySteps(CCliSession& session, const std::string& steps, uint16_t langId, CCliOutput& out) {
    // Without --steps the automatic sequence keeps whatever steps are already set.
    if (steps.empty()) return kExitPass;
    auto* flash = dynamic_cast<CFlashBurner*>(session.Core().burner());
    // Only flash burners carry the step flags, so --steps on any other family is refused even if
    // the list is valid.
    if (flash == nullptr) {
        out.Error(Pick(clitext::kStepsFamily, langId));
        return kExitBadInput;
    }
    uint8_t bits = 0;
    std::string bad;
    if (!ParseSteps(steps, bits, bad)) {
        out.Error(FormatText(Pick(clitext::kUnknownStep, langId), bad.c_str()));
        return kExitBadInput;
    }
    // The step bits are replaced, not added to. For example, --steps program clears erase, blank
    // and verify rather than adding program to them.
    const uint8_t flags =
        static_cast<uint8_t>((flash->programInfo.modeFlags() & ~kStepMask) | bits);
    flash->programInfo.SetU8(pinfo::kModeFlags, flags);
    flash->RefreshDisplay();
    return kExitPass;
}

int Program(CCliSession& session, CCliOutput& out, const std::vector<std::string>& paths,
            const std::string& steps, bool acceptOptions, uint16_t langId) {
    // The order is: load, then steps, then the Program-button check, then the automatic sequence.
    // Each stage runs only if everything before it passed, so a failure returns that stage's code.
    int code = LoadConfirmed(session, out, paths, acceptOptions, langId);
    if (code == kExitPass) code = ApplySteps(session, steps, langId, out);
    if (code == kExitPass) {
        code = session.RequireEnabled(session.Window().IsControlEnabled(ctl::kProgram), "program");
    }
    if (code == kExitPass) code = session.RunOperation(op::kAutoProgram, "program");
    // The checksums are the result of what was programmed; a failure has none to report.
    if (code == kExitPass) session.ReportInfoList();
    return code;
}

// The menu item is enabled, or the family offers its operation on the command line only.
bool OperationOffered(CCliSession& session, int menuId) {
    CBurner& burner = *session.Core().burner();
    const CFamilyHooks& hooks = session.Core().Hooks(burner.family);
    // The menu state is checked first; the family hook is asked only when the menu item is
    // disabled.
    return session.MenuEnabled(menuId) ||
           (hooks.CommandLineOperation && hooks.CommandLineOperation(burner, menuId));
}

int MenuOperation(CCliSession& session, int menuId, uint8_t operation, const char* name) {
    // A refused operation returns RequireEnabled's code without running anything.
    const int code = session.RequireEnabled(OperationOffered(session, menuId), name);
    return code == kExitPass ? session.RunOperation(operation, name) : code;
}

int Erase(CCliSession& session) {
    const int code = session.RequireEnabled(OperationOffered(session, menu::kErase), "erase");
    if (code != kExitPass) return code;
    // Erase does not go through RunOperation: it shows the log, clears the window's record and
    // then waits until the core's erase command has started.
    session.ShowLog();
    session.Window().ResetRecord();
    return session.WaitForStarted(session.Core().EraseCommand(), "erase");
}

int Verify(CCliSession& session, CCliOutput& out, const std::vector<std::string>& paths,
           bool acceptOptions, uint16_t langId) {
    int code = LoadConfirmed(session, out, paths, acceptOptions, langId);
    if (code == kExitPass) code = MenuOperation(session, menu::kVerify, op::kVerify, "verify");
    if (code == kExitPass) session.ReportInfoList();
    return code;
}

int Uid(CCliSession& session, CCliOutput& out) {
    // The messages are searched even when the operation failed, and the operation's code is
    // returned either way.
    const int code = session.RunOperation(op::kGetUid, "uid");
    const std::vector<std::string> messages = out.Messages();
    // Searches from the newest message, so only the latest "U_ID:" line counts. The text after the
    // 5-character marker is stripped of leading spaces: "U_ID:  1A2B" gives "1A2B". Text made only
    // of spaces gives an empty uid.
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
        const size_t at = it->find("U_ID:");
        if (at == std::string::npos) continue;
        std::string uid = it->substr(at + 5);
        uid.erase(0, uid.find_first_not_of(' '));
        out.Set("uid", uid);
        break;
    }
    return code;
}

// OTP and MTP: the read-back image of the chip. The window offers the OTP read only in
// Service Mode, where it hands the option words to the option view; the command line reads the
// code outside Production Mode as well.
// `outPath` is where the code read goes (a gang member's own file), empty: nowhere.
int OtpRead(CCliSession& session, CCliOutput& out, const ReadOptions& options,
            const std::string& outPath, uint16_t langId) {
    // The OTP and MTP instruments read the whole chip; a part of it is not offered.
    if (!options.address.empty() || !options.size.empty()) {
        out.Error(FormatText(Pick(clitext::kNotAvailable, langId), "read --address/--size"));
        return kExitBadInput;
    }
    const bool production = session.Core().burner()->burnMode == kModeProduction;
    const bool wanted = !outPath.empty() || !options.eepromOut.empty();
    // In Production Mode any requested output, code or EEPROM, is refused before the chip is read.
    if (production && wanted) {
        out.Error(FormatText(Pick(clitext::kNotAvailable, langId), "read --out"));
        return kExitBadInput;
    }
    // The extension is checked before reading, so a wrong --out fails without touching the chip.
    if (!outPath.empty() && !MakeCodeFile(outPath)) {
        out.Error(FormatText(Pick(clitext::kNotCodeFile, langId), outPath.c_str()));
        return kExitBadInput;
    }
    // The Read control must be enabled only in Production Mode; in other modes the read runs
    // regardless of the window state.
    if (production) {
        const int enabled =
            session.RequireEnabled(session.Window().IsControlEnabled(ctl::kRead), "read");
        if (enabled != kExitPass) return enabled;
    }
    const int code = session.RunOperation(op::kRead, "read");
    if (code != kExitPass) return code;
    // Writing the code and EEPROM files is left to OtpReadOut, which is given the same paths.
    return OtpReadOut(session, out, outPath, options.eepromOut);
}

int Read(CCliSession& session, CCliOutput& out, const ReadOptions& options,
         const std::string& outPath, uint16_t langId) {
    // OTP and MTP burners leave here for OtpRead, which takes --eeprom-out; every other burner
    // refuses it below.
    if (OtpBurnerOf(session) != nullptr) return OtpRead(session, out, options, outPath, langId);
    if (!options.eepromOut.empty()) {
        out.Error(FormatText(Pick(clitext::kNotAvailable, langId), "read --eeprom-out"));
        return kExitBadInput;
    }
    int code = session.RequireEnabled(session.Window().IsControlEnabled(ctl::kRead), "read");
    if (code != kExitPass) return code;
    // Production Mode keeps the code from the operator's eyes: the memory display is masked, so
    // the bytes read are not written out either.
    if (!outPath.empty() && session.Core().burner()->burnMode == kModeProduction) {
        out.Error(FormatText(Pick(clitext::kNotAvailable, langId), "read --out"));
        return kExitBadInput;
    }
    // Checked before the read so that an unsupported extension costs no chip access.
    if (!outPath.empty() && !MakeCodeFile(outPath)) {
        out.Error(FormatText(Pick(clitext::kNotCodeFile, langId), outPath.c_str()));
        return kExitBadInput;
    }
    CBurner& burner = *session.Core().burner();
    const CFamilyHooks& hooks = session.Core().Hooks(burner.family);
    // A family that reads a chosen range (ARM, RISC-V) takes --address and --size as its range;
    // the bytes read then start at `chipAddress`.
    const bool ranged = static_cast<bool>(hooks.SetReadRange);
    uint32_t chipAddress = 0;
    if (ranged) {
        uint32_t address = 0;
        uint32_t size = 0;
        const bool hasAddress = ParseNumber(options.address, address);
        const bool hasSize = ParseNumber(options.size, size);
        // For example, with start 0x08000000, rom 0x10000 and --address 0x08004000 but no --size,
        // the address is inside and rest is 0xC000, so the read runs to the end of the flash.
        // Without --address the whole flash is read from its start. An address outside the flash
        // still asks for `rom` bytes from that address.
        if (hooks.ChipReadRange) {
            // The chip's flash, or from the address given to its end.
            const auto [start, rom] = hooks.ChipReadRange(burner);
            const bool inside = hasAddress && address >= start && address - start < rom;
            const uint32_t rest = inside ? rom - (address - start) : rom;
            chipAddress = hasAddress ? address : start;
            hooks.SetReadRange(burner, chipAddress, hasSize ? size : rest);
        } else {
            // Without a chip range the window's display address and size boxes stand in for
            // missing options. A box that does not parse counts as 0. The range is set only when
            // an option was given; otherwise the read uses the range the family already has, while
            // chipAddress still takes the box address.
            uint32_t boxAddress = 0;
            uint32_t boxSize = 0;
            ParseNumber(session.Window().GetControlText(ctl::kDisplayAddress), boxAddress);
            ParseNumber(session.Window().GetControlText(ctl::kDisplaySize), boxSize);
            chipAddress = hasAddress ? address : boxAddress;
            if (hasAddress || hasSize) {
                hooks.SetReadRange(burner, chipAddress, hasSize ? size : boxSize);
            }
        }
    }
    code = session.RunOperation(op::kRead, "read");
    if (code != kExitPass) return code;
    std::vector<uint8_t> image;
    // A family without a ReadBackBytes hook gives an empty image and the command fails.
    if (hooks.ReadBackBytes) image = hooks.ReadBackBytes(burner);
    if (image.empty()) {
        out.Error(Pick(clitext::kNothingRead, langId));
        return kExitFail;
    }
    uint32_t address = 0;
    uint32_t size = static_cast<uint32_t>(image.size());
    // Only an unranged read slices the image. For example, with 0x1000 bytes and --address 0x100
    // the size becomes 0xF00 unless --size overrides it. An address past the end gives size 0 and
    // is then caught below.
    if (!ranged) {
        ParseNumber(options.address, address);
        size = address < image.size() ? size - address : 0;
        if (!options.size.empty()) ParseNumber(options.size, size);
    }
    // Written as a subtraction so that a large address plus size cannot wrap around.
    if (address > image.size() || size > image.size() - address) {
        out.Error(FormatText(Pick(clitext::kReadRange, langId), address, size,
                             static_cast<unsigned>(image.size())));
        return kExitBadInput;
    }
    std::vector<uint8_t> part(image.begin() + address, image.begin() + address + size);
    // The CRC covers exactly the bytes that are saved, not the whole image.
    out.Crc("READ", Crc16Xmodem(part));
    out.Set("address", ranged ? chipAddress : address);
    out.Set("size", size);
    if (outPath.empty()) return kExitPass;
    // A HEX or S-record file keeps the addresses. A ranged read's HEX file carries the chip's
    // own addresses and every byte read, so that it programs the chip again as it is; otherwise
    // the bytes before the range are left out as zeros. An S-record file's records start at the
    // range's address.
    const std::unique_ptr<CPFile> kind = MakeCodeFile(outPath);
    const bool srec = dynamic_cast<CSRecFile*>(kind.get()) != nullptr;
    const bool hex = !srec && dynamic_cast<CHexFile*>(kind.get()) != nullptr &&
                     dynamic_cast<CElfFile*>(kind.get()) == nullptr;
    std::string message;
    // For example, 0x100 bytes read from 0x08004000 give a HEX file whose records start at
    // 0x08004000.
    if (ranged && hex) {
        if (!WriteHexAt(part.data(), size, chipAddress, outPath, message)) {
            out.Error(outPath + ": " + message);
            return kExitBadInput;
        }
        out.Set("out", outPath);
        return kExitPass;
    }
    std::optional<uint32_t> base;
    std::vector<uint8_t> written = part;
    // An S-record file gets a base, so WriteCodeImage writes its extended form. HEX and BIN files
    // keep no base and are written in plain form.
    if (srec) {
        base = ranged ? chipAddress : address;
    } else if (hex) {
        // An unranged HEX file gets `address` leading zero bytes, so the saved bytes keep their
        // offsets: --address 0x100 gives 0x100 zeros and then the slice. A BIN file holds just the
        // slice.
        written.assign(address, 0);
        written.insert(written.end(), part.begin(), part.end());
    }
    if (!WriteCodeImage(outPath, base, written, message, langId)) {
        out.Error(message);
        return kExitBadInput;
    }
    out.Set("out", outPath);
    return kExitPass;
}

void AddFileOptions(CLI::App* command, FileOptions& options) {
    // allow_extra_args(false) makes each --file take a single value, so a second file (the DATA
    // area) needs --file given again.
    CLI::Option* file = command
                            ->add_option("--file", options.files,
                                         "Code file (.hex, .srec, .elf or .bin); a chip with a "
                                         "DATA area may take a second one "
                                         "(see --data-type)")
                            ->allow_extra_args(false);
    CLI::Option* project = command->add_option("--project", options.project, "Project file");
    file->excludes(project);
    project->excludes(file);
    command->add_flag("--accept-options", options.acceptOptions,
                      "ARM: confirm the chip settings (OPTION) as the description or the "
                      "project gives them");
}

}  // namespace

// Each options struct is held by a shared_ptr captured by value, so it outlives this function and
// CLI11 fills it before the callback reads it. `cli` is captured by reference and must outlive the
// parse.
void AddDeviceCommands(CLI::App& app, CCliApp& cli) {
    app.add_subcommand("list", "Instruments and serial ports, named as the Port list names them")
        ->callback([&cli] {
            cli.Run("list", [&](CCliOutput& out) {
                return RunInSession(cli, out, {}, false,
                                    [&](CCliSession& s) { return List(s, out); });
            });
        });

    auto chips = std::make_shared<ChipsOptions>();
    CLI::App* chipsCommand = app.add_subcommand("chips", "The chip catalogue");
    chipsCommand->add_option("--family", chips->family, "Only this family (FLASH, OTP, ...)");
    chipsCommand->callback([&cli, chips] {
        cli.Run("chips", [&](CCliOutput& out) {
            return RunInSession(cli, out, {}, false, [&](CCliSession& s) {
                return Chips(s, out, *chips, cli.LangId());
            });
        });
    });

    auto info = std::make_shared<FileOptions>();
    CLI::App* infoCommand =
        app.add_subcommand("info",
                           "The chip's description summary and the checksums of the "
                           "loaded configuration");
    AddFileOptions(infoCommand, *info);
    infoCommand->callback([&cli, info] {
        cli.Run("info", [&](CCliOutput& out) {
            return RunInSession(cli, out, AnswersOf(cli), true,
                                [&](CCliSession& s) { return Info(s, out, *info, cli.LangId()); });
        });
    });

    auto program = std::make_shared<ProgramOptions>();
    CLI::App* programCommand = app.add_subcommand(
        "program", "Load a code or project file, then the \"Program\" button (automatic sequence)");
    AddFileOptions(programCommand, *program);
    programCommand->add_option("--steps", program->steps,
                               "Steps of the automatic sequence, e.g. erase,blank,program,verify");
    programCommand->callback([&cli, program] {
        cli.Run("program", [&](CCliOutput& out) {
            const uint16_t langId = cli.LangId();
            // Refused before any instrument is opened; the path list goes to RunOnInstruments, and
            // each job loads its own job.files.
            if (program->Paths().empty()) {
                out.Error(Pick(clitext::kNeedFile, langId));
                return kExitBadInput;
            }
            return RunOnInstruments(cli, out, AnswersOf(cli), program->Paths(),
                                    [&](CCliSession& s, CCliOutput& o, const CInstrumentJob& job) {
                                        return Program(s, o, job.files, program->steps,
                                                       program->acceptOptions, langId);
                                    });
        });
    });

    app.add_subcommand("erase", "Erase the chip (menu \"Erase\")")->callback([&cli] {
        cli.Run("erase", [&](CCliOutput& out) {
            CCliAnswers answers = AnswersOf(cli);
            // Running "erase" is the confirmation the menu item asks for.
            answers.confirmedText = Pick(text::kConfirmErase, cli.LangId());
            return RunOnInstruments(
                cli, out, answers, {},
                [](CCliSession& s, CCliOutput&, const CInstrumentJob&) { return Erase(s); });
        });
    });

    app.add_subcommand("blank", "Blank check (menu \"Blank\")")->callback([&cli] {
        cli.Run("blank", [&](CCliOutput& out) {
            return RunOnInstruments(cli, out, AnswersOf(cli), {},
                                    [](CCliSession& s, CCliOutput&, const CInstrumentJob&) {
                                        return MenuOperation(s, menu::kBlank, op::kBlank, "blank");
                                    });
        });
    });

    auto verify = std::make_shared<FileOptions>();
    CLI::App* verifyCommand =
        app.add_subcommand("verify", "Verify the chip against the loaded code (menu \"Verify\")");
    AddFileOptions(verifyCommand, *verify);
    verifyCommand->callback([&cli, verify] {
        cli.Run("verify", [&](CCliOutput& out) {
            return RunOnInstruments(cli, out, AnswersOf(cli), verify->Paths(),
                                    [&](CCliSession& s, CCliOutput& o, const CInstrumentJob& job) {
                                        return Verify(s, o, job.files, verify->acceptOptions,
                                                      cli.LangId());
                                    });
        });
    });

    app.add_subcommand("uid", "The instrument's unique id (menu \"Get Device U_ID\")")
        ->callback([&cli] {
            cli.Run("uid", [&](CCliOutput& out) {
                return RunOnInstruments(
                    cli, out, AnswersOf(cli), {},
                    [](CCliSession& s, CCliOutput& o, const CInstrumentJob&) { return Uid(s, o); });
            });
        });

    auto read = std::make_shared<ReadOptions>();
    CLI::App* readCommand = app.add_subcommand("read", "Read the chip (the \"Read\" button)");
    readCommand->add_option("--out", read->out, "Save the code read (.hex, .srec or .bin)");
    readCommand->add_option("--eeprom-out", read->eepromOut,
                            "MTP: save the EEPROM read (raw bytes)");
    readCommand->add_option("--address", read->address, "First byte to save")
        ->check(NumberValidator());
    readCommand->add_option("--size", read->size, "Number of bytes to save")
        ->check(NumberValidator());
    readCommand->callback([&cli, read] {
        cli.Run("read", [&](CCliOutput& out) {
            const uint16_t langId = cli.LangId();
            return RunOnInstruments(cli, out, AnswersOf(cli), {},
                                    [&](CCliSession& s, CCliOutput& o, const CInstrumentJob& job) {
                                        // A gang job, which has a label, writes to its own file
                                        // derived from --out; a single instrument, or a read
                                        // without --out, uses --out as given.
                                        const std::string outPath =
                                            job.label.empty() || read->out.empty()
                                                ? read->out
                                                : GangOutputPath(read->out, job.label);
                                        return Read(s, o, *read, outPath, langId);
                                    });
        });
    });
}

}  // namespace qk
