// Gang programming: one operation on several instruments of a kind at the same time, each with
// its own core, burner and worker, so a failing or unplugged instrument leaves the others alone.
// qkprog ("--port all") and the desktop program's gang panel both build on these parts.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/port.h"
#include "burner/hid_transport.h"

namespace qk {

// The instruments of a kind on the bus, as the Port list names them (serial ports that a family
// adds behind them are no instruments and take no part).
std::vector<CPortEntry> AttachedInstruments(std::shared_ptr<IHidTransport> transport,
                                            const std::string& devicePrefix,
                                            const std::string& deviceKind);

// The label of each instrument: its list name, or where several share a name (every EMUL is
// "QK-Debugger"), the name + "@" + the end of its device path.
std::vector<std::string> InstrumentLabels(const std::vector<CPortEntry>& entries);

// The code or project files of a run, each read once into a private folder (0700) as a
// read-only file (0400) under its own name, so every instrument loads the same bytes even if an
// original changes meanwhile. The folder goes with the object.
class CSharedFiles {
public:
    CSharedFiles() = default;
    CSharedFiles(const CSharedFiles&) = delete;
    CSharedFiles& operator=(const CSharedFiles&) = delete;
    ~CSharedFiles();

    // False with a message when a file cannot be read (or is larger than 1 GiB) or copied.
    bool Take(const std::vector<std::string>& originals, std::string& message);
    const std::vector<std::string>& Paths() const { return paths_; }

private:
    std::filesystem::path folder_;
    std::vector<std::string> paths_;
};

// Runs body(0) … body(count - 1) each on its own thread; returns when every one has ended.
void RunAtOnce(size_t count, const std::function<void(size_t)>& body);

}  // namespace qk
