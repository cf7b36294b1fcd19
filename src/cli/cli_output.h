// What one qkprog command prints: the log of the operation, listings, a progress bar, and the
// closing result line ("PASS" or "FAIL", like the result indicator of the main window) or, with
// --json, one JSON object that carries all of it.
#pragma once

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace qk {

// Exit codes of qkprog.
inline constexpr int kExitPass = 0;
inline constexpr int kExitFail = 1;          // the operation ran and failed
inline constexpr int kExitBadInput = 2;      // bad usage or a bad input file
inline constexpr int kExitNoInstrument = 3;  // no instrument, or the connection failed

// Where a piece of an output's text would go.
enum class CliStream { Out = 0, Err = 1, LogFile = 2 };

struct CCliOutputSettings {
    bool json = false;
    bool quiet = false;
    // Every log line is appended to this file as well (empty: none).
    std::string logFile;
    // Draw a progress bar on standard error (only when it is a terminal).
    bool progressBar = false;
    // When set, nothing is printed or written to a file: every piece of text goes here with the
    // stream it was meant for (a gang run merges its instruments' outputs line by line).
    std::function<void(CliStream stream, const std::string& text)> relay;
};

// Any thread may call it: the device worker logs while the main thread waits.
class CCliOutput {
public:
    explicit CCliOutput(CCliOutputSettings settings);
    CCliOutput(const CCliOutput&) = delete;
    CCliOutput& operator=(const CCliOutput&) = delete;

    // False when a log file was asked for and cannot be written.
    bool LogFileOpen() const { return settings_.logFile.empty() || logFile_.is_open(); }

    // The command being run (its name goes into the JSON object) and the chip model it works on.
    void Begin(const std::string& command);
    void SetChip(const std::string& chip);

    // Log text as the main window's log receives it ("\r\n" ends a line).
    void Log(const std::string& text);
    // The log was emptied: whatever follows starts on a line of its own.
    void EndLine();
    // A message of qkprog itself (standard error in plain mode).
    void Error(const std::string& text);
    // A line of a listing (list, chips, info, crc) on standard output; with --json the command
    // hands the same data to Set instead.
    void Print(const std::string& line);
    // A named checksum ("0x%04X"), printed and kept in the JSON object's "crc" member.
    void Crc(const std::string& name, uint16_t value);
    // Any further member of the JSON object.
    void Set(const std::string& key, nlohmann::json value);

    void ProgressRange(int total);
    void ProgressPos(int position);

    // Ends the command: the result line (or the JSON object), and the exit code back.
    int Finish(int exitCode);
    // The JSON object Finish prints with --json.
    nlohmann::json Object(int exitCode) const;
    // A whole line of another output (a gang member's), printed or logged as it is.
    void Relay(CliStream stream, const std::string& line);
    const std::string& Command() const { return command_; }

    // The messages so far, one per log line (for the JSON object and tests).
    std::vector<std::string> Messages() const;

private:
    void WriteLogFile(const std::string& text);
    // Standard output or error, or the relay.
    void Write(CliStream stream, const std::string& text);
    void EndProgressLine();

    CCliOutputSettings settings_;
    mutable std::mutex mutex_;
    std::string command_;
    std::string chip_;
    std::string transcript_;
    bool lineOpen_ = false;
    nlohmann::json extra_ = nlohmann::json::object();
    nlohmann::json crc_ = nlohmann::json::object();
    std::ofstream logFile_;
    std::chrono::steady_clock::time_point start_;
    int progressTotal_ = 0;
    int progressShown_ = -1;
    bool progressDrawn_ = false;
};

}  // namespace qk
