#include "cli/gang_run.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <mutex>

#include "app/gang.h"
#include "app/port.h"
#include "app/strings.h"
#include "cli/cli_texts.h"

namespace qk {
namespace {

constexpr const char* kAllPorts = "all";

// Hands the lines one instrument's output prints to the command's output, each whole line with
// the instrument's label in front, so the lines of instruments running at once never mix.
class CLineRelay {
public:
    CLineRelay(CCliOutput& target, std::string label)
        : target_(target), prefix_("[" + std::move(label) + "] ") {}

    void Take(CliStream stream, const std::string& text) {
        std::lock_guard lock(mutex_);
        std::string& pending = pending_[static_cast<size_t>(stream)];
        pending += text;
        size_t start = 0;
        for (size_t end = pending.find('\n'); end != std::string::npos;
             end = pending.find('\n', start)) {
            target_.Relay(stream, prefix_ + pending.substr(start, end + 1 - start));
            start = end + 1;
        }
        pending.erase(0, start);
    }

    // A line left open at the end is ended.
    void Flush() {
        std::lock_guard lock(mutex_);
        for (size_t stream = 0; stream < pending_.size(); ++stream) {
            if (pending_[stream].empty()) continue;
            target_.Relay(static_cast<CliStream>(stream), prefix_ + pending_[stream] + "\n");
            pending_[stream].clear();
        }
    }

private:
    CCliOutput& target_;
    std::string prefix_;
    std::mutex mutex_;
    std::array<std::string, 3> pending_;
};

// One instrument of the run and what became of it.
struct CGangMember {
    std::string label;
    std::string path;  // empty: a --port that names no attached instrument
    std::unique_ptr<CLineRelay> relay;
    std::unique_ptr<CCliOutput> output;
    std::unique_ptr<CCliSession> session;
    int exitCode = kExitNoInstrument;
};

// The members the options name, in list order for "all", else in the order given.
std::vector<CGangMember> ChooseMembers(const std::vector<std::string>& ports,
                                       const std::vector<CPortEntry>& entries, CCliOutput& out,
                                       uint16_t langId) {
    const std::vector<std::string> labels = InstrumentLabels(entries);
    std::vector<CGangMember> members;
    const auto add = [&](size_t index) {
        for (const CGangMember& member : members) {
            if (member.path == entries[index].path) return;
        }
        CGangMember member;
        member.label = labels[index];
        member.path = entries[index].path;
        members.push_back(std::move(member));
    };
    if (ports.size() == 1 && ports.front() == kAllPorts) {
        for (size_t i = 0; i < entries.size(); ++i) add(i);
        return members;
    }
    for (const std::string& port : ports) {
        std::vector<size_t> found;
        for (size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].path == port || labels[i] == port) found = {i};
        }
        if (found.empty()) {
            for (size_t i = 0; i < entries.size(); ++i) {
                if (entries[i].name == port) found.push_back(i);
            }
        }
        if (found.size() == 1) {
            add(found.front());
            continue;
        }
        // An instrument that is not there is this run's failure, not the others'.
        out.Error(FormatText(
            Pick(found.empty() ? clitext::kPortNotFound : clitext::kPortAmbiguous, langId),
            port.c_str()));
        CGangMember missing;
        missing.label = port;
        members.push_back(std::move(missing));
    }
    return members;
}

// Exit code of the whole run: every instrument passed, none could be reached, or some failed.
int GangExitCode(const std::vector<CGangMember>& members) {
    const bool allPassed = std::all_of(members.begin(), members.end(), [](const CGangMember& m) {
        return m.exitCode == kExitPass;
    });
    if (allPassed) return kExitPass;
    const bool noneReached = std::all_of(members.begin(), members.end(), [](const CGangMember& m) {
        return m.exitCode == kExitNoInstrument;
    });
    return noneReached ? kExitNoInstrument : kExitFail;
}

}  // namespace

std::string GangOutputPath(const std::string& out, const std::string& label) {
    std::string safe = label;
    for (char& c : safe) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        if (!keep) c = '_';
    }
    const std::filesystem::path path(out);
    return (path.parent_path() / (safe + "-" + path.filename().string())).string();
}

int RunOnInstruments(CCliApp& cli, CCliOutput& out, const CCliAnswers& answers,
                     const std::vector<std::string>& files, const InstrumentBody& body) {
    if (!IsGangRun(cli.globals)) {
        return RunInSession(cli, out, answers, true, [&](CCliSession& session) {
            return body(session, out, {files, ""});
        });
    }
    const uint16_t langId = cli.LangId();
    CSharedFiles shared;
    std::string message;
    if (!shared.Take(files, message)) {
        out.Error(message);
        return kExitBadInput;
    }
    std::shared_ptr<CSimulator> simulator;
    std::string stateFile;
    if (cli.globals.simulate) {
        simulator = MakeCliSimulator(cli, message);
        if (!simulator) {
            out.Error(FormatText(Pick(clitext::kSimulatorSetUp, langId), message.c_str()));
            return kExitBadInput;
        }
        if (*cli.globals.simulate != "1") stateFile = *cli.globals.simulate;
    }

    // One session checks the chip, the mode and the file once, in the command's own output,
    // and finds the instruments; it takes no part in the run itself.
    std::vector<CGangMember> members;
    {
        CCliSession probe(cli, out, answers);
        probe.ShareSimulator(simulator);
        int code = probe.Open();
        for (const std::string& path : shared.Paths()) {
            if (code == kExitPass) code = probe.OpenFile(path);
        }
        if (code != kExitPass) return code;
        members = ChooseMembers(
            cli.globals.ports,
            AttachedInstruments(probe.Transport(), probe.Core().settings().devicePrefix,
                                probe.Core().burner()->deviceKind),
            out, langId);
    }
    if (members.empty()) {
        out.Error(Pick(clitext::kNoInstruments, langId));
        return kExitNoInstrument;
    }

    CCliOutputSettings settings;
    settings.json = cli.globals.json;
    settings.quiet = cli.globals.quiet;
    // Each instrument opens its session, runs and closes on its own thread, and its result line
    // is printed as soon as it has ended; the summary follows when every one has.
    RunAtOnce(members.size(), [&](size_t index) {
        CGangMember& member = members[index];
        if (!member.path.empty()) {
            member.relay = std::make_unique<CLineRelay>(out, member.label);
            CCliOutputSettings own = settings;
            own.relay = [relay = member.relay.get()](CliStream stream, const std::string& text) {
                relay->Take(stream, text);
            };
            member.output = std::make_unique<CCliOutput>(own);
            member.output->Begin(out.Command());
            member.session = std::make_unique<CCliSession>(cli, *member.output, answers);
            member.session->ShareSimulator(simulator);
            member.session->SetPortPath(member.path);
            member.exitCode = member.session->Open();
            if (member.exitCode == kExitPass) {
                member.exitCode =
                    body(*member.session, *member.output, {shared.Paths(), member.label});
            }
            member.session.reset();
            member.relay->Flush();
        }
        out.Print("[" + member.label + "] " + (member.exitCode == kExitPass ? "PASS" : "FAIL"));
    });

    nlohmann::json results = nlohmann::json::array();
    int passed = 0;
    for (CGangMember& member : members) {
        const bool pass = member.exitCode == kExitPass;
        passed += pass ? 1 : 0;
        nlohmann::json result =
            member.output ? member.output->Object(member.exitCode) : nlohmann::json::object();
        result["instrument"] = member.label;
        result["path"] = member.path;
        result["result"] = pass ? "PASS" : "FAIL";
        result["exitCode"] = member.exitCode;
        results.push_back(std::move(result));
    }
    const int failed = static_cast<int>(members.size()) - passed;
    out.Print(FormatText(Pick(clitext::kGangSummary, langId), passed, failed));
    out.Set("instruments", results);
    out.Set("passed", passed);
    out.Set("failed", failed);
    if (simulator && !stateFile.empty() && !simulator->SaveState(stateFile, message)) {
        out.Error(FormatText(Pick(clitext::kSimulatorState, langId), message.c_str()));
        return kExitFail;
    }
    return GangExitCode(members);
}

}  // namespace qk
