// ARM project files and the offline download.

#include "arm/arm_burner.h"

namespace qk {

bool CArmBurner::LoadProject(const std::string& /*path*/) {
    LogText(true, "ARM project files are not supported by this build");
    return false;
}

bool CArmBurner::SaveProject(const std::string& /*path*/) {
    LogText(true, "ARM project files are not supported by this build");
    return false;
}

bool CArmBurner::Download() {
    LogText(true, "ARM download is not supported by this build");
    return false;
}

bool CArmBurner::CheckDownloadLimit() { return false; }

bool CArmBurner::CheckBoundUid() { return false; }

bool CArmBurner::StoreDownloadCounters() { return false; }

}  // namespace qk
