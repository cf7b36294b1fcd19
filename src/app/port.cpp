/*
 * Keeps the main window's list of attached instruments. Refresh asks the device link for the bus
 * paths of the chosen kind, names each path, and carries the selection over by path. Append adds a
 * burner's own entries, and Normalize renumbers them and makes sure one is selected. A mutex
 * guards the list and settings; the link is queried without holding it. ResolveSelectedPath checks
 * that a selected instrument is still on the bus before a connect.
 */
#include "app/port.h"

#include <array>
#include <cstdio>

#include "burner/hid_device_record.h"

namespace qk {
namespace {

constexpr size_t kTagFirst = 8;
constexpr size_t kTagLength = 32;

// A name no entry of `entries` has yet: the name itself, else the name followed by " (2)",
// " (3)" and so on, so that every instrument can be chosen by its name.
std::string UniqueName(const std::string& name, const std::vector<CPortEntry>& entries) {
    auto taken = [&entries](const std::string& candidate) {
        for (const CPortEntry& e : entries)
            if (e.name == candidate) return true;
        return false;
    };
    std::string candidate = name;
    // If "QK-Debugger" is already taken by an earlier entry, the candidate becomes "QK-Debugger
    // (2)", then "(3)", until no earlier entry uses it.
    for (int n = 2; taken(candidate); ++n) candidate = name + " (" + std::to_string(n) + ")";
    return candidate;
}

}  // namespace

uint8_t InstrumentTag(const std::string& path, uint8_t start) {
    uint8_t tag = start;
    // The sum wraps modulo 256 through the uint8_t cast; a path of 8 characters or fewer leaves
    // the tag at start.
    for (size_t i = kTagFirst; i < path.size() && i < kTagFirst + kTagLength; ++i)
        tag = static_cast<uint8_t>(tag + static_cast<uint8_t>(path[i]));
    return tag;
}

std::string InstrumentName(const std::string& path, const std::string& deviceKind,
                           const std::string& prefix, uint8_t start) {
    const std::string head = prefix.empty() ? std::string("QK") : prefix;
    // A short path is named as a boot loader whatever the kind, before the kind is checked.
    if (path.size() < kBootLoaderPathLength) return kBootloaderUpdateName;
    if (deviceKind == "WR") {
        char number[8];
        // Hexadecimal without leading zeros: a tag of 10 shows as "A", and 255 as "FF".
        std::snprintf(number, sizeof number, "%X",
                      static_cast<unsigned>(InstrumentTag(path, start)));
        return head + "-Programmer#" + number;
    }
    if (deviceKind == "EMUL") return head + "-Debugger";
    return {};
}

CPort::CPort(std::shared_ptr<CDeviceLink> link) : link_(std::move(link)) {}

void CPort::Refresh() {
    std::string kind;
    std::string prefix;
    std::string remembered;
    {
        std::lock_guard lock(mutex_);
        kind = deviceKind_;
        prefix = prefix_;
        for (const CPortEntry& e : entries_)
            if (e.selected) remembered = e.path;
    }
    uint16_t vendor = 0;
    if (kind == "WR") vendor = kVendorWr;
    if (kind == "EMUL") vendor = kVendorEmul;
    PortPaths paths{};
    if (vendor != 0 && link_) link_->GetPortInfo(vendor, kProductId, paths);

    std::vector<CPortEntry> fresh;
    uint8_t tag = 0;
    for (const std::string& path : paths) {
        // The first empty slot ends the list; later slots are not looked at.
        if (path.empty()) break;
        CPortEntry entry;
        entry.index = static_cast<uint8_t>(fresh.size());
        entry.name = UniqueName(InstrumentName(path, kind, prefix, tag), fresh);
        // Each programmer's tag continues the sum of the one before.
        if (kind == "WR" && path.size() >= kBootLoaderPathLength) tag = InstrumentTag(path, tag);
        entry.path = path;
        // An entry is reselected only when its path equals the one selected before; if none
        // matches, nothing is selected until Normalize.
        entry.selected = !remembered.empty() && path == remembered;
        fresh.push_back(std::move(entry));
    }
    std::lock_guard lock(mutex_);
    entries_ = std::move(fresh);
    // Kept so that Append can reselect a burner-added entry whose path was selected before this
    // refresh.
    remembered_ = remembered;
}

void CPort::RefreshAll() { Refresh(); }

void CPort::Select(int index) {
    std::lock_guard lock(mutex_);
    for (CPortEntry& e : entries_) e.selected = index >= 0 && e.index == index;
}

std::string CPort::GetSelectedName() const {
    std::lock_guard lock(mutex_);
    for (const CPortEntry& e : entries_)
        if (e.selected) return e.name;
    return {};
}

std::string CPort::GetSelectedPath() const {
    std::lock_guard lock(mutex_);
    for (const CPortEntry& e : entries_)
        if (e.selected) return e.path;
    return {};
}

std::string CPort::ResolveSelectedPath() {
    std::string selected;
    bool instrument = false;
    {
        std::lock_guard lock(mutex_);
        for (const CPortEntry& e : entries_) {
            if (!e.selected) continue;
            selected = e.path;
            instrument = e.instrument;
            break;
        }
    }
    // Burner-added entries, an empty selection and a missing link are returned without a bus
    // check.
    if (selected.empty() || !instrument || !link_) return selected;
    const std::string kind = DeviceKind();
    const uint16_t vendor = kind == "WR" ? kVendorWr : (kind == "EMUL" ? kVendorEmul : 0);
    PortPaths paths{};
    if (vendor != 0) link_->GetPortInfo(vendor, kProductId, paths);
    for (const std::string& path : paths)
        if (!path.empty() && path == selected) return selected;
    // The selected path vanished, so the list is rebuilt. Normalize then selects entry 0 if
    // nothing matches, so the returned path may belong to another instrument or be empty.
    RefreshAll();
    Normalize();
    return GetSelectedPath();
}

void CPort::Append(const std::vector<PortEntry>& extra) {
    std::lock_guard lock(mutex_);
    bool anySelected = false;
    for (const CPortEntry& e : entries_) anySelected = anySelected || e.selected;
    for (const PortEntry& p : extra) {
        // Once any entry is selected, no appended entry is selected.
        const bool select = !anySelected && !remembered_.empty() && p.path == remembered_;
        anySelected = anySelected || select;
        entries_.push_back(
            CPortEntry{static_cast<uint8_t>(entries_.size()), p.name, p.path, select, false});
    }
}

int CPort::Normalize() {
    std::lock_guard lock(mutex_);
    int selected = -1;
    for (size_t i = 0; i < entries_.size(); ++i) {
        entries_[i].index = static_cast<uint8_t>(i);
        // Only the first selected entry counts; later ones keep their flag.
        if (entries_[i].selected && selected < 0) selected = static_cast<int>(i);
    }
    if (selected < 0 && !entries_.empty()) {
        entries_[0].selected = true;
        selected = 0;
    }
    return selected;
}

std::vector<CPortEntry> CPort::Entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

void CPort::SetDeviceKind(const std::string& kind) {
    std::lock_guard lock(mutex_);
    deviceKind_ = kind;
}

std::string CPort::DeviceKind() const {
    std::lock_guard lock(mutex_);
    return deviceKind_;
}

void CPort::SetDevicePrefix(const std::string& prefix) {
    std::lock_guard lock(mutex_);
    prefix_ = prefix;
}

}  // namespace qk
