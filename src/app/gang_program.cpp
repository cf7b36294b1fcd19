/*
 * Runs the automatic program on several instruments at once, each with its own core and a
 * CGangMemberWindow that works for the main window. GangProgram copies the files once, then
 * RunAtOnce calls ProgramOne for each instrument. ProgramOne builds the member window and a core,
 * Prepare copies the main window's setup into that core, and the last result shown decides the
 * pass. The member window collects each instrument's log into whole prefixed lines and turns its
 * progress into whole percents. It logs plain information boxes and hands other questions to the
 * main window.
 */
#include "app/gang_program.h"

#include <algorithm>
#include <cstdint>

#include "app/gang.h"
#include "app/strings.h"

namespace qk {
namespace {

constexpr TextPair kNotAttached{"The instrument is not attached", "设备未连接"};
constexpr TextPair kNotPrepared{"The instrument cannot take the main window's configuration",
                                "设备无法采用主窗口的配置"};

// The instrument's core set up as the main window's: kind, chip, mode, port, files. False (with
// the reason in the log) when the instrument cannot take part.
bool Prepare(CProgrammerCore& core, IAppWindow& window, const CGangSetup& setup,
             const std::vector<std::string>& files, const std::string& path) {
    // Logs the reason in the instrument's language through the member window, so it carries the
    // label, and reports failure.
    const auto refuse = [&core, &window](const TextPair& reason) {
        window.LogText(true, Pick(reason, core.langId()));
        return false;
    };
    core.Start();
    // Kind and chip are reselected only when they differ, so a core already set up is left as it
    // is.
    if (core.burner() == nullptr || core.burner()->deviceIndex != setup.deviceIndex) {
        core.SelectDeviceKind(setup.deviceIndex);
    }
    if ((core.burner() == nullptr || core.chipModel() != setup.chipModel) &&
        !core.SelectChip(setup.chipModel)) {
        return refuse(kNotPrepared);
    }
    if (core.burner() == nullptr) return refuse(kNotPrepared);
    const auto applyMode = [&core, &setup](bool keepLoaded) {
        return core.burner()->burnMode == setup.burnMode ||
               core.ApplyBurnMode(setup.burnMode, keepLoaded);
    };
    // This first mode change may discard loaded work, since nothing has been loaded yet.
    if (!applyMode(false)) return refuse(kNotPrepared);
    // The port index is the instrument's position in the core's own list, found by device path. An
    // instrument missing from that list is refused as not attached.
    const std::vector<CPortEntry> entries = core.instruments().Entries();
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [&path](const CPortEntry& e) { return e.path == path; });
    if (it == entries.end()) return refuse(kNotAttached);
    core.SelectPort(static_cast<int>(it - entries.begin()));
    for (const std::string& file : files) {
        // A file that fails to open ends the preparation without a refusal text of its own.
        if (!core.OpenFile(file)) return false;
    }
    // A project brings its own burning mode; the one of the set-up follows it, keeping what was
    // loaded.
    return applyMode(true) || refuse(kNotPrepared);
}

bool ProgramOne(const CGangSetup& setup, const std::vector<std::string>& files,
                const CGangInstrument& instrument, IAppWindow& lead,
                std::function<void(int)> progress) {
    // The member window is declared outside the inner block so it outlives the core that reports
    // to it. The core is destroyed before Flush sends the last open line.
    CGangMemberWindow window(lead, instrument.label, std::move(progress));
    bool pass = false;
    {
        CCoreOptions options = setup.options;
        options.transport = setup.makeTransport();
        CProgrammerCore core(std::move(options), window);
        if (Prepare(core, window, setup, files, instrument.path)) {
            // Results from preparing, such as file loading, are forgotten, so only the operation's
            // own result is judged.
            window.ResetRecord();
            if (core.StartOperation(op::kAutoProgram)) {
                core.WaitForOperation();
                const std::vector<ResultKind> results = window.Results();
                // PASS only when a result was shown and the last one is Pass; no result at all
                // counts as FAIL.
                pass = !results.empty() && results.back() == ResultKind::Pass;
            }
        }
        // Called on every path, including a failed preparation or a failed start, before the core
        // is destroyed.
        core.WaitForOperation();
    }
    window.Flush();
    return pass;
}

}  // namespace

std::vector<CGangInstrument> GangInstruments(CProgrammerCore& lead,
                                             std::shared_ptr<IHidTransport> transport) {
    std::vector<CGangInstrument> instruments;
    // A lead core without a burner gives an empty list. Labels and entries are parallel, one per
    // instrument.
    if (const CBurner* burner = lead.burner()) {
        const std::vector<CPortEntry> entries = AttachedInstruments(
            std::move(transport), lead.settings().devicePrefix, burner->deviceKind);
        const std::vector<std::string> labels = InstrumentLabels(entries);
        for (size_t i = 0; i < entries.size(); ++i) {
            instruments.push_back({labels[i], entries[i].path});
        }
    }
    return instruments;
}

CGangMemberWindow::CGangMemberWindow(IAppWindow& lead, const std::string& label,
                                     std::function<void(int)> progress)
    : lead_(lead), prefix_("[" + label + "] "), progress_(std::move(progress)) {}

void CGangMemberWindow::Relay(const LogEdit& edit) {
    std::vector<std::string> lines;
    {
        // The lock keeps pending_ whole while edits arrive; lines go to the lead only after the
        // lock is released.
        std::lock_guard lock(mutex_);
        pending_ += edit.appended;
        size_t start = 0;
        // Example: pending "ab" with "c\nde" appended gives one line "[label] abc\n", and "de"
        // waits for its newline.
        for (size_t end = pending_.find('\n'); end != std::string::npos;
             end = pending_.find('\n', start)) {
            lines.push_back(prefix_ + pending_.substr(start, end + 1 - start));
            start = end + 1;
        }
        pending_.erase(0, start);
    }
    for (const std::string& line : lines) lead_.LogText(false, line);
}

void CGangMemberWindow::Flush() {
    std::string rest;
    {
        std::lock_guard lock(mutex_);
        rest.swap(pending_);
    }
    // The unfinished rest is ended with CR LF so it does not run into another instrument's line.
    if (!rest.empty()) lead_.LogText(false, prefix_ + rest + "\r\n");
}

void CGangMemberWindow::LogLine(const std::string& text) {
    LogEdit edit;
    {
        std::lock_guard lock(mutex_);
        // log_ is edited under the window's lock; the edit's appended text then goes through
        // Relay.
        edit = log_.Line(text);
    }
    Relay(edit);
}

void CGangMemberWindow::LogText(bool timeStamp, const std::string& text) {
    LogEdit edit;
    {
        std::lock_guard lock(mutex_);
        edit = log_.Print(timeStamp, text);
    }
    Relay(edit);
}

void CGangMemberWindow::SetProgressRange(int total) {
    {
        std::lock_guard lock(mutex_);
        // A new range restarts the bar at 0 percent.
        progressTotal_ = total;
    }
    ShowProgress(0);
}

void CGangMemberWindow::SetProgressPos(int position) { ShowProgress(position); }

void CGangMemberWindow::ResetProgress() { ShowProgress(0); }

void CGangMemberWindow::ShowProgress(int position) {
    int percent = 0;
    {
        std::lock_guard lock(mutex_);
        if (progressTotal_ > 0) {
            // Multiplies in 64 bits so large positions do not overflow: total 200 and position 150
            // give 75. Out-of-range results are clamped to 0..100, and a total of 0 or less gives
            // 0.
            percent = static_cast<int>(
                std::clamp<int64_t>(int64_t{position} * 100 / progressTotal_, 0, 100));
        }
        // Only a change is reported; percent_ starts at −1, so the first value always is.
        if (percent == percent_) return;
        percent_ = percent;
    }
    // The callback runs outside the lock.
    if (progress_) progress_(percent);
}

MsgAnswer CGangMemberWindow::MessageBox(const std::string& text, const std::string& caption,
                                        MsgButtons buttons, MsgIcon icon) {
    // An Ok-only box needs no answer, so it is logged and answered Ok instead of waiting for a
    // click on the main window.
    if (buttons == MsgButtons::Ok) {
        LogText(true, text);
        return MsgAnswer::Ok;
    }
    // Questions with a choice go to the main window, with the label in front of their text.
    return lead_.MessageBox(prefix_ + text, caption, buttons, icon);
}

bool CGangMemberWindow::AskPassword(const PasswordPrompt& prompt, std::string& text) {
    PasswordPrompt own = prompt;
    // The caption names the instrument the password is for.
    own.caption = prefix_ + prompt.caption;
    return lead_.AskPassword(own, text);
}

// The operator chose the regions when the main window loaded the file; each instrument loads the
// file as the chooser offers it (every region that holds code), as the command line does.
bool CGangMemberWindow::ChooseRegions(RegionPrompt&) { return true; }
// The data type and data editing are the main window's questions, asked unchanged.
int CGangMemberWindow::ChooseDataType() { return lead_.ChooseDataType(); }
bool CGangMemberWindow::EditData(std::vector<uint8_t>& data, int wordWidth) {
    return lead_.EditData(data, wordWidth);
}
bool CGangMemberWindow::ShowSettingsSheet(ISettingsSheet& sheet) {
    return lead_.ShowSettingsSheet(sheet);
}

std::vector<bool> GangProgram(const CGangSetup& setup,
                              const std::vector<CGangInstrument>& instruments, IAppWindow& lead,
                              const std::function<void(size_t, bool)>& finished,
                              const std::function<void(size_t, int)>& progress) {
    // Every instrument starts as FAIL; its entry becomes true only when its run passes.
    std::vector<bool> passed(instruments.size(), false);
    CSharedFiles shared;
    std::string message;
    // When the files cannot be copied, no instrument runs: the reason is logged and each
    // instrument is reported finished with FAIL.
    if (!shared.Take(setup.files, message)) {
        lead.LogText(true, message);
        for (size_t i = 0; i < instruments.size(); ++i) finished(i, false);
        return passed;
    }
    // char rather than bool: std::vector<bool> packs its elements into shared bits, so threads
    // writing different indices could interfere. char elements are separate objects.
    std::vector<char> results(instruments.size(), 0);
    RunAtOnce(instruments.size(), [&](size_t index) {
        std::function<void(int)> own;
        // The per-instrument callback is made only when progress was given; otherwise own stays
        // empty.
        if (progress) own = [&progress, index](int percent) { progress(index, percent); };
        // Every instrument loads the shared copies, which remain until RunAtOnce has joined all
        // threads.
        const bool pass = ProgramOne(setup, shared.Paths(), instruments[index], lead, own);
        results[index] = pass ? 1 : 0;
        finished(index, pass);
    });
    for (size_t i = 0; i < results.size(); ++i) passed[i] = results[i] != 0;
    return passed;
}

}  // namespace qk
