#include "burner/ui/family_views.h"

#include <map>
#include <mutex>

namespace qk {
namespace {

struct Registry {
    std::mutex mutex;
    std::map<uint8_t, CFamilyViews::SettingsView> settings;
    CFamilyViews::ReadBackView readBack;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

}  // namespace

void CFamilyViews::RegisterSettingsView(uint8_t family, SettingsView view) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    r.settings[family] = std::move(view);
}

const CFamilyViews::SettingsView* CFamilyViews::FindSettingsView(uint8_t family) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    auto it = r.settings.find(family);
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
    return r.readBack ? &r.readBack : nullptr;
}

}  // namespace qk
