/*
 * Gathers everything a command prints, behind one mutex so the device worker and the main thread
 * can both call in. Log and Error text is kept in a transcript with its "\r\n" endings, appended
 * to the log file with "\n" endings, and shown on the terminal unless --json (or --quiet for Log)
 * hides it. lineOpen_ records that standard output ends mid-line and progressDrawn_ that standard
 * error holds a bar, so other output first closes them. With a relay, Write and WriteLogFile pass
 * text to it instead; ProgressPos, EndProgressLine and Finish still use the streams directly.
 * Finish writes the result word or the JSON object that Object builds from the transcript, the
 * checksums and the Set members.
 */
#include "cli/cli_output.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

namespace qk {
namespace {

constexpr int kBarWidth = 40;

// The log window ends its lines with "\r\n"; a terminal and a log file want "\n".
std::string UnixLines(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Every '\r' is dropped, also one not followed by '\n'.
        if (c != '\r') out += c;
    }
    return out;
}

}  // namespace

CCliOutput::CCliOutput(CCliOutputSettings settings)
    : settings_(std::move(settings)), start_(std::chrono::steady_clock::now()) {
    // Opened for appending; a failure is not reported here but by LogFileOpen.
    if (!settings_.logFile.empty()) logFile_.open(settings_.logFile, std::ios::app);
}

void CCliOutput::Begin(const std::string& command) {
    std::lock_guard lock(mutex_);
    command_ = command;
    // The JSON "duration" counts from Begin, not from construction.
    start_ = std::chrono::steady_clock::now();
}

void CCliOutput::SetChip(const std::string& chip) {
    std::lock_guard lock(mutex_);
    chip_ = chip;
}

void CCliOutput::Write(CliStream stream, const std::string& text) {
    if (settings_.relay) {
        settings_.relay(stream, text);
    } else {
        (stream == CliStream::Err ? std::cerr : std::cout) << text << std::flush;
    }
}

void CCliOutput::WriteLogFile(const std::string& text) {
    if (settings_.relay) {
        settings_.relay(CliStream::LogFile, text);
    } else if (logFile_.is_open()) {
        logFile_ << text;
        logFile_.flush();
    }
}

void CCliOutput::EndProgressLine() {
    if (progressDrawn_) {
        std::cerr << '\n';
        progressDrawn_ = false;
    }
}

void CCliOutput::Log(const std::string& text) {
    if (text.empty()) return;
    std::lock_guard lock(mutex_);
    transcript_ += text;
    const std::string lines = UnixLines(text);
    WriteLogFile(lines);
    // JSON and quiet modes still keep the text in the transcript and log file; lineOpen_ then
    // stays as it was.
    if (settings_.json || settings_.quiet) return;
    // A log text such as "Erasing..." without an ending leaves the line open, so the next Print,
    // Error or bar first ends it.
    lineOpen_ = lines.back() != '\n';
    EndProgressLine();
    Write(CliStream::Out, lines);
}

void CCliOutput::EndLine() {
    std::lock_guard lock(mutex_);
    // Nothing to close when nothing was logged or the last text already ended its line.
    if (transcript_.empty() || transcript_.back() == '\n') return;
    transcript_ += "\r\n";
    WriteLogFile("\n");
    if (settings_.json || settings_.quiet || !lineOpen_) return;
    Write(CliStream::Out, "\n");
    lineOpen_ = false;
}

void CCliOutput::Error(const std::string& text) {
    std::lock_guard lock(mutex_);
    if (!transcript_.empty() && transcript_.back() != '\n') transcript_ += "\r\n";
    transcript_ += text + "\r\n";
    WriteLogFile(text + "\n");
    // In JSON mode an error appears only as an entry of "messages"; in quiet mode it still reaches
    // standard error.
    if (settings_.json) return;
    EndProgressLine();
    if (lineOpen_) {
        Write(CliStream::Out, "\n");
        lineOpen_ = false;
    }
    Write(CliStream::Err, text + "\n");
}

void CCliOutput::Print(const std::string& line) {
    std::lock_guard lock(mutex_);
    if (settings_.json || settings_.quiet) return;
    Write(CliStream::Out, (lineOpen_ ? "\n" : "") + line + "\n");
    lineOpen_ = false;
}

void CCliOutput::Crc(const std::string& name, uint16_t value) {
    // "0x" plus four hexadecimal digits and the terminator is 7 characters, within the 8 for any
    // uint16_t.
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value);
    {
        std::lock_guard lock(mutex_);
        // A repeated name overwrites its earlier value. The lock is released before Print, which
        // takes the same mutex.
        crc_[name] = text;
    }
    Print(name + ": " + text);
}

void CCliOutput::Set(const std::string& key, nlohmann::json value) {
    std::lock_guard lock(mutex_);
    extra_[key] = std::move(value);
}

void CCliOutput::ProgressRange(int total) {
    std::lock_guard lock(mutex_);
    progressTotal_ = total;
    // -1 makes the next ProgressPos draw even at 0%.
    progressShown_ = -1;
}

void CCliOutput::ProgressPos(int position) {
    std::lock_guard lock(mutex_);
    if (!settings_.progressBar || settings_.json || progressTotal_ <= 0) return;
    // The position is capped at the total and multiplied in 64 bits. Example: total 300, position
    // 150 gives 50%, 20 of 40 cells filled; unchanged percentages are not redrawn.
    const int percent = static_cast<int>(static_cast<int64_t>(std::min(position, progressTotal_)) *
                                         100 / progressTotal_);
    if (percent == progressShown_) return;
    progressShown_ = percent;
    if (lineOpen_) {
        std::cout << '\n' << std::flush;
        lineOpen_ = false;
    }
    const int filled = percent * kBarWidth / 100;
    std::cerr << "\r[" << std::string(static_cast<size_t>(filled), '#')
              << std::string(static_cast<size_t>(kBarWidth - filled), ' ') << "] " << percent << "%"
              << std::flush;
    progressDrawn_ = true;
}

std::vector<std::string> CCliOutput::Messages() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> lines;
    size_t at = 0;
    // Splits at '\n', strips a trailing '\r' and drops empty lines: "A\r\n\r\nB" gives "A" and
    // "B".
    while (at < transcript_.size()) {
        size_t end = transcript_.find('\n', at);
        if (end == std::string::npos) end = transcript_.size();
        std::string line = transcript_.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(std::move(line));
        at = end + 1;
    }
    return lines;
}

nlohmann::json CCliOutput::Object(int exitCode) const {
    // Called before locking, because Messages takes the same mutex itself.
    const std::vector<std::string> messages = Messages();
    std::lock_guard lock(mutex_);
    // The Set members are copied first, so the fixed keys below replace any of the same name.
    nlohmann::json object = extra_;
    object["command"] = command_;
    // null: the command works on no chip.
    object["chip"] = chip_.empty() ? nlohmann::json() : nlohmann::json(chip_);
    object["result"] = exitCode == kExitPass ? "PASS" : "FAIL";
    object["exitCode"] = exitCode;
    object["messages"] = messages;
    object["crc"] = crc_;
    object["duration"] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    return object;
}

void CCliOutput::Relay(CliStream stream, const std::string& line) {
    std::lock_guard lock(mutex_);
    if (stream == CliStream::LogFile) {
        WriteLogFile(line);
        return;
    }
    EndProgressLine();
    if (lineOpen_) {
        Write(CliStream::Out, "\n");
        lineOpen_ = false;
    }
    Write(stream, line);
}

int CCliOutput::Finish(int exitCode) {
    if (settings_.json) {
        // Object is built before the lock is taken, since it locks the mutex too; the log file
        // still gets the result word.
        const nlohmann::json object = Object(exitCode);
        std::lock_guard lock(mutex_);
        const bool logLineOpen = !transcript_.empty() && transcript_.back() != '\n';
        WriteLogFile(std::string(logLineOpen ? "\n" : "") +
                     (exitCode == kExitPass ? "PASS\n" : "FAIL\n"));
        // Texts from a chip description or a file are not guaranteed to be UTF-8; they are
        // replaced rather than making the whole object unreadable.
        std::cout << object.dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
                  << std::endl;
        return exitCode;
    }
    std::lock_guard lock(mutex_);
    const bool pass = exitCode == kExitPass;
    const bool logLineOpen = !transcript_.empty() && transcript_.back() != '\n';
    WriteLogFile(std::string(logLineOpen ? "\n" : "") + (pass ? "PASS\n" : "FAIL\n"));
    EndProgressLine();
    if (lineOpen_) std::cout << '\n';
    lineOpen_ = false;
    std::cout << (pass ? "PASS" : "FAIL") << std::endl;
    return exitCode;
}

}  // namespace qk
