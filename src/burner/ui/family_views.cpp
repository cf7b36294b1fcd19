/*
 * Keeps one process-wide registry of family view callbacks, created on first use and guarded by
 * one mutex. Settings views are keyed by the pair of family and dialog id, and registering the
 * same pair again replaces the earlier view. There is a single read-back slot. The finders return
 * a pointer into the registry, or null when nothing is registered.
 */
#include "burner/ui/family_views.h"

#include <map>
#include <mutex>
#include <utility>

namespace qk {
namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::pair<uint8_t, int>, CFamilyViews::SettingsView> settings;
    CFamilyViews::ReadBackView readBack;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

}  // namespace

void CFamilyViews::RegisterSettingsView(uint8_t family, SettingsView view, int dialogId) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    r.settings[{family, dialogId}] = std::move(view);
}

const CFamilyViews::SettingsView* CFamilyViews::FindSettingsView(uint8_t family, int dialogId) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    auto it = r.settings.find({family, dialogId});
    return it == r.settings.end() ? nullptr : &it->second;
}

void CFamilyViews::RegisterReadBackView(ReadBackView view) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    r.readBack = std::move(view);
}

const CFamilyViews::ReadBackView* CFamilyViews::FindReadBackView() {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    // An empty std::function counts as unregistered, so registering an empty read-back view makes
    // this return null.
    return r.readBack ? &r.readBack : nullptr;
}

}  // namespace qk
