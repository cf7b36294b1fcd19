// Gang runs: one command on several instruments at the same time. "--port all" takes every
// instrument of the chosen kind, "--port" given more than once the instruments it names. Each
// instrument gets its own session (core, burner and worker), its log lines carry its label
// ("[QK-Programmer#3A] ..."), and a failing or unplugged instrument leaves the others alone. The
// code or project files are read once into private read-only copies that every session loads.
// Each instrument opens, runs and closes on its own thread; its result line ("[label] PASS") is
// printed as soon as it has ended, and after the run a summary line ("4 passed, 0 failed") and,
// with --json, one object whose "instruments" array holds each instrument's own object. Exit code
// 0 when every instrument passed, 3 when none could be reached, else 1.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cli/cli_app.h"
#include "cli/cli_session.h"

namespace qk {

// What one instrument's part of a command works on.
struct CInstrumentJob {
    // The code or project files to load, in order (the shared copies in a gang run).
    std::vector<std::string> files;
    // The instrument's label in a gang run; empty when a single instrument runs.
    std::string label;
};

using InstrumentBody = std::function<int(CCliSession&, CCliOutput&, const CInstrumentJob&)>;

// Runs `body` on the instrument the options name (one session, as RunInSession does) or, in a
// gang run, on each of the instruments at once (app/gang.h). `files` are the code or project files
// the command loads.
int RunOnInstruments(CCliApp& cli, CCliOutput& out, const CCliAnswers& answers,
                     const std::vector<std::string>& files, const InstrumentBody& body);

// Where one instrument of a gang run saves what `out` names: the label (letters, digits, "-",
// "_" and "." kept, anything else "_") and "-" before the file name, in the same folder.
std::string GangOutputPath(const std::string& out, const std::string& label);

}  // namespace qk
