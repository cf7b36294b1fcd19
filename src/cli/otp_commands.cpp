/*
 * Implements the OTP/MTP side of the command line: the stats, service-hash and sim new-chip
 * subcommands, plus the project-create, project-info and read-back export steps that other
 * commands call. Each works through the session's burner downcast to COtpBurner, or to CMtpBurner
 * for EEPROM; when the burner is not one, the call ends with the bad-input exit code. Project
 * creation checks all option text before it opens files or touches the burner. It then writes the
 * password, bound U_IDs, download limit, burn limit and stamp into the burner fields and saves
 * through the core. Read-back export swaps the read words into the code buffer for the save and
 * puts the old buffer back afterwards.
 */
#include "cli/otp_commands.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>

#include "app/strings.h"
#include "cli/cli_texts.h"
#include "formats/atomic_file.h"
#include "formats/crc16.h"
#include "otp/mtp_burner.h"
#include "otp/otp_access_code.h"
#include "otp/otp_burner.h"
#include "otp/otp_texts.h"
#include "sim/otp_sim_handler.h"

namespace qk {
namespace {

constexpr TextPair kNoSimulator{"\"%s\" needs the simulated instruments (--simulate)",
                                "“%s”需要模拟设备（--simulate）"};
constexpr TextPair kNoEeprom{"This chip has no EEPROM to write to %s",
                             "此芯片没有EEPROM，不能写入%s"};
constexpr TextPair kOtpOnly{"\"%s\" is for OTP and MTP chips only", "“%s”只适用于 OTP 和 MTP 芯片"};
constexpr TextPair kSaveFailedAt{"Failed to write %s", "写入%s失败"};
// More --bind-uid values than this are rejected, and the error shows the count as the bad value.
constexpr size_t kMaxUids = 100;
constexpr TextPair kNoAccessCode{
    "service-hash needs the access code: --password CODE, --password - (standard input) or "
    "QK_PASSWORD",
    "service-hash需要访问码：--password CODE、--password -（标准输入）或QK_PASSWORD"};
constexpr TextPair kHashFailed{"The hash could not be made", "无法生成散列"};

// Two uppercase hex digits per byte with no separators, e.g. {0x0A, 0xFF} gives "0AFF"; the 4-char
// buffer holds two digits and the terminator.
std::string Hex(const uint8_t* bytes, size_t count) {
    std::string text;
    char pair[4];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
        text += pair;
    }
    return text;
}

// Hexadecimal digits (blanks ignored) into exactly `size` bytes, or up to `size` when `exact` is
// false; false for anything else.
bool HexBytes(const std::string& text, size_t size, bool exact, std::vector<uint8_t>& bytes) {
    // Only spaces are skipped; any other non-hex character, such as a colon or a tab, fails the
    // whole value.
    std::string digits;
    for (char c : text) {
        if (c == ' ') continue;
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return false;
        digits += c;
    }
    // Rejects a value with no digits, an odd digit count (half a byte), or more bytes than `size`;
    // e.g. "12 34 5" gives "12345", odd, so false.
    if (digits.empty() || digits.size() % 2 != 0 || digits.size() / 2 > size) return false;
    if (exact && digits.size() / 2 != size) return false;
    // The output is cleared only after every check has passed, so a failed parse leaves the
    // caller's vector as it was.
    bytes.clear();
    for (size_t i = 0; i < digits.size(); i += 2) {
        // Each pair was checked with isxdigit, so stoul always sees two valid hex digits and the
        // value fits in a byte.
        bytes.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return true;
}

int Stats(CCliSession& session, CCliOutput& out) {
    // Only an OTP burner keeps statistics; any other burner ends with bad input before an
    // operation starts.
    if (OtpBurnerOf(session) == nullptr) {
        out.Error(FormatText(Pick(kOtpOnly, session.LangId()), "stats"));
        return kExitBadInput;
    }
    return session.RunOperation(op::kStatistics, "stats");
}

int NewChip(CCliSession& session, CCliOutput& out) {
    const std::shared_ptr<CSimulator> simulator = session.Simulator();
    CBurner* burner = session.Core().burner();
    if (!simulator || burner == nullptr) {
        out.Error(FormatText(Pick(kNoSimulator, session.LangId()), "sim new-chip"));
        return kExitBadInput;
    }
    // The simulator's lock spans the lookup by the burner's device path and the chip swap, so the
    // instrument and handler found are used only while it is held.
    std::lock_guard lock(simulator->Mutex());
    CSimInstrument* instrument = simulator->FindByPath(burner->DevicePath());
    // No simulated instrument at that path, or one without an OTP handler, gives the same
    // no-simulator error.
    CSimOtpHandler* handler = instrument != nullptr ? OtpSimHandler(*instrument) : nullptr;
    if (handler == nullptr) {
        out.Error(FormatText(Pick(kNoSimulator, session.LangId()), "sim new-chip"));
        return kExitBadInput;
    }
    handler->NewChip();
    out.Print("A new blank chip is in the socket of " + instrument->KindText());
    return kExitPass;
}

}  // namespace

COtpBurner* OtpBurnerOf(CCliSession& session) {
    return dynamic_cast<COtpBurner*>(session.Core().burner());
}

int OtpProjectCreate(CCliSession& session, CCliOutput& out, const COtpCreateRequest& request) {
    const uint16_t langId = session.LangId();
    // Every option error goes through here, so each one prints the option with its value and exits
    // with the bad-input code.
    const auto bad = [&](const std::string& option, const std::string& value) {
        out.Error(FormatText(Pick(clitext::kBadValue, langId), option.c_str(), value.c_str()));
        return kExitBadInput;
    };
    uint32_t burnLimit = 0;
    uint32_t downloadLimit = 0;
    // Empty option text leaves a limit at 0. The burn limit takes any 32-bit number, while the
    // download limit must fit the one-byte field: 255 passes, 256 is rejected.
    if (!request.burnLimit.empty() && !ParseNumber(request.burnLimit, burnLimit)) {
        return bad("--burn-limit", request.burnLimit);
    }
    if (!request.downloadLimit.empty() &&
        (!ParseNumber(request.downloadLimit, downloadLimit) || downloadLimit > 255)) {
        return bad("--download-limit", request.downloadLimit);
    }
    std::vector<uint8_t> password;
    // Up to 4 password bytes, fewer allowed; e.g. "12 34" gives two bytes. The error shows "****"
    // instead of the value.
    if (!request.password.empty() && !HexBytes(request.password, 4, false, password)) {
        return bad("--password", "****");
    }
    if (request.uids.size() > kMaxUids) {
        return bad("--bind-uid", std::to_string(request.uids.size()));
    }
    std::vector<std::array<uint8_t, kUidSize>> uids;
    for (const std::string& text : request.uids) {
        std::vector<uint8_t> bytes;
        // Unlike the password, each U_ID must have exactly kUidSize bytes.
        if (!HexBytes(text, kUidSize, true, bytes)) return bad("--bind-uid", text);
        std::array<uint8_t, kUidSize> uid{};
        std::copy(bytes.begin(), bytes.end(), uid.begin());
        uids.push_back(uid);
    }
    // The format keeps a password, U_ID binding or download limit only with a chip burn limit;
    // a project that would silently lose them is not written.
    const bool restricted = !password.empty() || !uids.empty() || downloadLimit != 0;
    // E.g. --password given without --burn-limit makes the project restricted with a burn limit of
    // 0, so it stops here before any file is opened.
    if (restricted && burnLimit == 0) {
        out.Error(Pick(otext::kRestrictionsNeedLimit, langId));
        return kExitBadInput;
    }
    // The first file that fails to open ends the command with that file's own exit code.
    for (const std::string& file : request.files) {
        const int code = session.OpenFile(file);
        if (code != kExitPass) return code;
    }
    COtpBurner* otp = OtpBurnerOf(session);
    if (otp == nullptr) {
        out.Error(FormatText(Pick(kOtpOnly, langId), "project create"));
        return kExitBadInput;
    }
    // The zero fill comes before the copy, so a short password leaves the remaining bytes 0, and
    // with no password all of them stay 0.
    otp->filePassword.fill(0);
    std::copy(password.begin(), password.end(), otp->filePassword.begin());
    otp->downloadLimit = static_cast<uint8_t>(downloadLimit);
    otp->WR_ID = uids;
    otple::Put32(&otp->HEAD[head::kProgramLimit], burnLimit);
    // A burn limit is stamped with the current time; without one the stamp is 0.
    otp->stamp = burnLimit != 0 ? static_cast<uint32_t>(std::time(nullptr)) : 0;
    // Binding U_IDs without a password asks for confirmation; any answer but Ok ends with bad
    // input, and nothing is saved.
    if (!uids.empty() && password.empty() &&
        session.Window().MessageBox(Pick(clitext::kUidWithoutPassword, langId),
                                    Pick(txt::kTip, langId), MsgButtons::OkCancel,
                                    MsgIcon::Question) != MsgAnswer::Ok) {
        return kExitBadInput;
    }
    otp->RefreshDisplay();
    // A failed save exits with 1; the JSON "project" value is set only after a successful save.
    if (!session.Core().SaveFile(request.out)) return kExitFail;
    session.ReportInfoList();
    out.Set("project", request.out);
    return kExitPass;
}

int OtpProjectInfo(CCliSession& session, CCliOutput& out) {
    COtpBurner* otp = OtpBurnerOf(session);
    if (otp == nullptr) {
        out.Error(FormatText(Pick(kOtpOnly, session.LangId()), "project info"));
        return kExitBadInput;
    }
    out.SetChip(otp->chipName);
    out.Print("Chip: " + otp->chipName);
    out.Print("Code words: " + std::to_string(otp->CodeWords()));
    if (otp->IsMtp()) out.Print("EEPROM bytes: " + std::to_string(otp->eepromSize));
    session.ReportInfoList();
    // The password counts as set when any of its bytes is non-zero. Only that yes/no answer is
    // printed or put in JSON, never the bytes.
    const bool password = std::any_of(otp->filePassword.begin(), otp->filePassword.end(),
                                      [](uint8_t b) { return b != 0; });
    out.Print("Burn limit: " + std::to_string(otp->ProgramLimit()));
    out.Print("Download limit: " + std::to_string(otp->downloadLimit));
    nlohmann::json uids = nlohmann::json::array();
    for (const auto& uid : otp->WR_ID) {
        const std::string text = Hex(uid.data(), uid.size());
        out.Print("Bound U_ID: " + text);
        uids.push_back(text);
    }
    out.Print(std::string("Password: ") + (password ? "set" : "none"));
    out.Set("restrictions", {{"burnLimit", otp->ProgramLimit()},
                             {"downloadLimit", otp->downloadLimit},
                             {"uids", uids},
                             {"password", password}});
    out.Set("codeWords", otp->CodeWords());
    return kExitPass;
}

int OtpReadOut(CCliSession& session, CCliOutput& out, const std::string& codeOut,
               const std::string& eepromOut) {
    COtpBurner* otp = OtpBurnerOf(session);
    if (otp == nullptr) return kExitBadInput;
    const uint16_t langId = session.LangId();
    // CRC-16/XMODEM over the first CodeBytes() bytes of the read-back buffer, reported as READ at
    // address 0.
    out.Crc("READ", Crc16Xmodem(otp->readBack.data(), otp->CodeBytes()));
    out.Set("address", 0);
    out.Set("size", otp->CodeBytes());
    auto* mtp = dynamic_cast<CMtpBurner*>(otp);
    // This check comes before any file is written, and it makes sure `mtp` is non-null when the
    // EEPROM is saved below.
    if (!eepromOut.empty() && (mtp == nullptr || mtp->readEeprom.empty())) {
        out.Error(FormatText(Pick(kNoEeprom, langId), eepromOut.c_str()));
        return kExitBadInput;
    }
    // The read image is what the chip holds: export it as the BIN/HEX save of the code buffer
    // would, from the words read.
    const std::vector<uint8_t> saved = otp->CODE;
    otp->CODE = otp->readBack;
    bool ok = true;
    if (!codeOut.empty()) {
        // The format depends on "hex" appearing anywhere in the path, case-sensitive: "out.hex" is
        // saved as HEX from address 0, while "out.HEX" or "out.bin" is exported as BIN.
        ok = codeOut.find("hex") != std::string::npos ? otp->SaveCode(codeOut, 0)
                                                      : otp->ExportBin(codeOut);
    }
    otp->CODE = saved;
    if (!ok) {
        out.Error(FormatText(Pick(kSaveFailedAt, langId), codeOut.c_str()));
        return kExitFail;
    }
    if (!codeOut.empty()) out.Set("out", codeOut);
    if (!eepromOut.empty()) {
        std::string error;
        const std::string_view bytes(reinterpret_cast<const char*>(mtp->readEeprom.data()),
                                     mtp->readEeprom.size());
        // The EEPROM bytes read are written raw, with no format around them.
        if (!WriteFileAtomically(eepromOut, bytes, error)) {
            out.Error(FormatText(Pick(kSaveFailedAt, langId), eepromOut.c_str()));
            return kExitFail;
        }
        out.Set("eepromOut", eepromOut);
    }
    return kExitPass;
}

void AddOtpCommands(CLI::App& app, CCliApp& cli) {
    app.add_subcommand("stats", "OTP/MTP programming statistics of the instrument")
        ->callback([&cli] {
            cli.Run("stats", [&](CCliOutput& out) {
                return RunInSession(cli, out, AnswersOf(cli), true,
                                    [&](CCliSession& s) { return Stats(s, out); });
            });
        });
    app.add_subcommand("service-hash",
                       "The setting.ini line that opens Service Mode with an access code (the "
                       "code comes from --password, - for standard input, or QK_PASSWORD)")
        ->callback([&cli] {
            // service-hash needs no session or instrument; it works from the access code alone.
            cli.Run("service-hash", [&](CCliOutput& out) {
                const uint16_t langId = cli.LangId();
                const std::optional<std::string> code = cli.Password();
                // A missing or empty code is bad usage (exit 2). An empty hash below is a failure
                // of the command itself (exit 1).
                if (!code || code->empty()) {
                    out.Error(Pick(kNoAccessCode, langId));
                    return kExitBadInput;
                }
                const std::string hash = MakeServiceAccessHash(*code);
                if (hash.empty()) {
                    out.Error(Pick(kHashFailed, langId));
                    return kExitFail;
                }
                out.Set("hash", hash);
                // Printed as KEY=hash, ready to paste as a setting.ini line, with the hash alone
                // as the JSON "hash" value.
                out.Print(std::string(kServiceAccessKey) + "=" + hash);
                return kExitPass;
            });
        });
    CLI::App* sim = app.add_subcommand("sim", "The simulated instruments");
    // A bare "sim" is a usage error; it must be followed by one of its subcommands.
    sim->require_subcommand(1);
    sim->add_subcommand("new-chip", "Put a fresh blank OTP/MTP chip in the simulated socket")
        ->callback([&cli] {
            cli.Run("sim new-chip", [&](CCliOutput& out) {
                return RunInSession(cli, out, AnswersOf(cli), true,
                                    [&](CCliSession& s) { return NewChip(s, out); });
            });
        });
}

}  // namespace qk
