// The instrument list of the main window: one entry per attached instrument of the chosen kind,
// named the way the operators know them, with the selection kept by device path.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "burner/burner.h"

namespace qk {

struct CPortEntry {
    uint8_t index = 0;
    std::string name;
    std::string path;
    bool selected = false;
    // False for the entries a burner adds (serial ports): those are not looked for on the bus.
    bool instrument = true;
};

// Name of an instrument in boot-loader mode (its path is short).
inline constexpr const char* kBootloaderUpdateName = "Bootloader Update";

// The tag of a programmer's name: the 8-bit running sum of the path's characters 8 to 39 (fewer
// when the path ends earlier), starting from `start`. The list starts its first programmer at 0
// and each further one at the tag of the one before, so two programmers whose paths differ only
// after character 39 still get different tags.
uint8_t InstrumentTag(const std::string& path, uint8_t start);

// The display name of one instrument path: "Bootloader Update" for a path of fewer than 32
// characters; for "WR" prefix + "-Programmer#" + its tag from `start` in hexadecimal; for "EMUL"
// prefix + "-Debugger". Empty for any other kind. The list makes names that repeat unique.
std::string InstrumentName(const std::string& path, const std::string& deviceKind,
                           const std::string& prefix, uint8_t start = 0);

// Any thread may call it: the worker asks for the selected path while the window refreshes.
class CPort {
public:
    explicit CPort(std::shared_ptr<CDeviceLink> link);
    virtual ~CPort() = default;

    virtual void Refresh();
    virtual void RefreshAll();
    virtual void Select(int index);
    virtual std::string GetSelectedName() const;
    std::string GetSelectedPath() const;
    // The selected path for a connect: when the selected instrument is no longer on the bus (it
    // restarted into or out of its boot loader under another path), the list is refreshed and
    // the path of the new selection is returned.
    std::string ResolveSelectedPath();

    // Entries a burner adds behind the instruments (serial ports of ARM and RISC-V). The entry
    // whose path was selected before the last refresh is selected again.
    void Append(const std::vector<PortEntry>& extra);
    // Renumbers the entries by position; when none is selected, selects entry 0. Returns the
    // selected position, or -1 for an empty list.
    int Normalize();

    std::vector<CPortEntry> Entries() const;
    void SetDeviceKind(const std::string& kind);
    std::string DeviceKind() const;
    void SetDevicePrefix(const std::string& prefix);

private:
    std::shared_ptr<CDeviceLink> link_;
    mutable std::mutex mutex_;
    std::vector<CPortEntry> entries_;
    std::string remembered_;  // the selected path at the last refresh
    std::string deviceKind_;
    std::string prefix_ = "QK";
};

}  // namespace qk
