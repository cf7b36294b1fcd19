// The global options of qkprog and the frame every command runs in: one output, one exit code.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/record_writer.h"
#include "burner/burner_texts.h"
#include "cli/cli_output.h"

namespace qk {

struct CCliGlobals {
    // --simulate[=STATEFILE] or QK_SIMULATE: attach the simulated instruments; the value names
    // the state file ("1" or empty: none).
    std::optional<std::string> simulate;
    std::string kind;  // WR | EMUL; empty: the profile's instrument kind
    // Instrument names or device paths; empty: the first of the kind. "all" or more than one:
    // a gang run (cli/gang_run.h).
    std::vector<std::string> ports;
    // --sim-instruments: simulated instruments of each kind (0: QK_SIM_INSTRUMENTS, else 1).
    unsigned simInstruments = 0;
    std::string chip;  // chip model; empty: the profile's last chip
    std::string mode;  // rd | production | isp | extern | service; empty: the burner's mode
    std::string dev;   // description folder; empty: DEV beside the program
    std::string lang;  // en | zh; empty: the profile's language
    std::string logFile;
    // Answer to password prompts: the digits, or "-" to read them from standard input.
    std::string password;
    // Yes / OK to the product's confirmation questions.
    bool yes = false;
    // Answers to the CODE/EEPROM question of a chip with a DATA area, one per code file loaded,
    // in order: "code" or "eeprom".
    std::vector<std::string> dataTypes;
    bool json = false;
    bool quiet = false;
    // --record: the production record's store (overrides QK_RECORD and setting.ini).
    std::string record;
    // --operator: the operator named in each record (overrides setting.ini).
    std::string operatorName;
};

class CCliApp {
public:
    // Adds the global options to the top-level parser.
    void AddGlobalOptions(CLI::App& app);

    // Runs one command: `body` gets the command's output and returns the exit code; the result
    // line (or JSON object) closes the output. The exit code is kept for main.
    void Run(const std::string& command, const std::function<int(CCliOutput&)>& body);

    // The language of the texts: --lang, else the profile's LANGID.
    uint16_t LangId() const;
    // The answer to password prompts: --password, a line of standard input for "-", else the
    // variable QK_PASSWORD (which keeps the secret out of the process list); empty: none.
    std::optional<std::string> Password() const;
    // The production record of this run, shared by every core it starts (the settings of the
    // description folder --dev names, or DEV beside the program).
    std::shared_ptr<CRecordWriter> Recorder();

    CCliGlobals globals;
    int exitCode = kExitPass;

private:
    CLI::Option* simulateOption_ = nullptr;
    std::shared_ptr<CRecordWriter> recorder_;
};

// True when the global options ask for several instruments at once.
bool IsGangRun(const CCliGlobals& globals);

// A number as the command line gives it: decimal, or hexadecimal after "0x". False for anything
// else, for a value above 32 bits and for trailing characters.
bool ParseNumber(const std::string& text, uint32_t& value);
// The same for values up to 64 bits.
bool ParseNumber64(const std::string& text, uint64_t& value);

// A CLI11 validator for ParseNumber.
CLI::Validator NumberValidator();

}  // namespace qk
