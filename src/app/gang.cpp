/*
 * Helpers for running one operation on several instruments. They list the attached instruments of
 * a kind through a fresh port over the given transport, label them so duplicates can be told
 * apart, copy the run's files once into a private temporary folder, and run one body per
 * instrument on its own thread. CSharedFiles owns its folder: Take fills it, Paths gives the
 * copies in input order, and the destructor deletes the whole tree.
 */
#include "app/gang.h"

#include <stdlib.h>

#include <map>
#include <thread>

#include "burner/device_link.h"
#include "formats/atomic_file.h"

namespace qk {
namespace {

// The largest code or project file a run copies.
constexpr uintmax_t kMaxSharedFile = uintmax_t{1} << 30;

// Keeps at most the last 8 characters after the final '/' or ':'. "/dev/hidraw12" gives
// "hidraw12", and "/dev/usb/hiddev123" gives "iddev123".
std::string PathTail(const std::string& path) {
    const size_t cut = path.find_last_of("/:");
    std::string tail = cut == std::string::npos ? path : path.substr(cut + 1);
    constexpr size_t kTail = 8;
    return tail.size() > kTail ? tail.substr(tail.size() - kTail) : tail;
}

}  // namespace

std::vector<CPortEntry> AttachedInstruments(std::shared_ptr<IHidTransport> transport,
                                            const std::string& devicePrefix,
                                            const std::string& deviceKind) {
    CPort port(std::make_shared<CDeviceLink>(std::move(transport)));
    port.SetDevicePrefix(devicePrefix);
    port.SetDeviceKind(deviceKind);
    port.RefreshAll();
    return port.Entries();
}

std::vector<std::string> InstrumentLabels(const std::vector<CPortEntry>& entries) {
    // The first pass counts each name, so every instrument with a shared name gets the suffix, the
    // first one included.
    std::map<std::string, int> uses;
    for (const CPortEntry& entry : entries) ++uses[entry.name];
    std::vector<std::string> labels;
    for (const CPortEntry& entry : entries) {
        labels.push_back(uses[entry.name] > 1 ? entry.name + "@" + PathTail(entry.path)
                                              : entry.name);
    }
    return labels;
}

CSharedFiles::~CSharedFiles() {
    // Nothing to remove when Take was never called or was given an empty list; a failure to remove
    // is ignored.
    if (folder_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

bool CSharedFiles::Take(const std::vector<std::string>& originals, std::string& message) {
    if (originals.empty()) return true;
    // mkdtemp replaces the X characters in place and creates the folder readable only by its
    // owner.
    std::string pattern = (std::filesystem::temp_directory_path() / "qk-gang-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        message = "cannot make a private folder for the shared files";
        return false;
    }
    folder_ = pattern;
    for (const std::string& original : originals) {
        std::string bytes;
        if (!ReadWholeFile(original, bytes, message, kMaxSharedFile)) return false;
        // One folder per file: two files of the same name from different folders stay apart.
        const std::filesystem::path own = folder_ / std::to_string(paths_.size());
        std::error_code error;
        // Each subfolder is named by the file's index (0, 1, 2…), so paths_ keeps the order of
        // originals.
        if (!std::filesystem::create_directory(own, error)) {
            message = "cannot make a private folder for " + original;
            return false;
        }
        paths_.push_back((own / std::filesystem::path(original).filename()).string());
        if (!WriteFileAtomically(paths_.back(), bytes, message, 0400)) return false;
    }
    return true;
}

void RunAtOnce(size_t count, const std::function<void(size_t)>& body) {
    std::vector<std::jthread> workers;
    workers.reserve(count);
    // The jthread destructors join the workers when the vector goes out of scope, which is how the
    // call waits. body is captured by reference and stays valid until then. A count of 0 returns
    // at once.
    for (size_t i = 0; i < count; ++i) workers.emplace_back([&body, i] { body(i); });
}

}  // namespace qk
