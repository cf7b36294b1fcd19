/*
 * Implements the shared core of every family's burner and the code around it. The constructor
 * wires the context's link, profile and wait function into the burner and wraps the link in a USB
 * package. Many slots return a fixed success, failure or nothing, leaving families to override
 * what they need. The instrument path is read through a mutex-guarded source. ConnectAndCheck must
 * open the instrument before it checks the firmware version, and selects the family only after
 * those checks pass. The factory keeps family creators in a registry keyed by family code.
 */
#include "burner/burner.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <map>
#include <thread>

#include "burner/burner_texts.h"
#include "burner/log_buffer.h"

namespace qk {

// The link's wait notice is registered with `this` as its key, and the lambda captures `this`; the
// destructor clears it.
CBurner::CBurner(const BurnerContext& context)
    : langId(context.langId), link_(context.link), profile_(context.profile), wait_(context.wait) {
    hwndMain = context.window;
    SetDeviceIndex(context.deviceIndex);
    m_pack = std::make_unique<CUsbPackage>(*link_);
    link_->Waits().SetNotice(
        this, [this] { LogPrintf(true, Pick(txt::kNoAnswerWithin, langId), kWholeWaitMs / 1000); });
}

// Removes the notice registered under `this`, so the link cannot call the lambda once the burner
// is gone.
CBurner::~CBurner() { link_->Waits().ClearNotice(this); }

void CBurner::SetDeviceIndex(int32_t index) {
    deviceIndex = index;
    // Any nonzero index counts as "WR": 0 gives "EMUL", while 1 and -1 both give "WR".
    deviceKind = index != 0 ? "WR" : "EMUL";
}

// VendorId returns 0 only when deviceKind was assigned directly rather than through
// SetDeviceIndex.
uint16_t CBurner::VendorId() const {
    if (deviceKind == "WR") {
        return kVendorWr;
    }
    if (deviceKind == "EMUL") {
        return kVendorEmul;
    }
    return 0;
}

void CBurner::SetDevicePath(const std::string& path) {
    // The path is copied into the lambda, so later calls to DevicePath return this value until
    // another source replaces it.
    SetDevicePathSource([path] { return path; });
}

void CBurner::SetDevicePathSource(std::function<std::string()> source) {
    std::lock_guard lock(pathMutex_);
    pathSource_ = std::move(source);
}

// The source is copied under the lock and called after the lock is released. A slow source
// therefore never holds pathMutex_, and a concurrent replacement cannot swap it out during the
// call. With no source, the result is an empty string.
std::string CBurner::DevicePath() const {
    std::function<std::string()> source;
    {
        std::lock_guard lock(pathMutex_);
        source = pathSource_;
    }
    return source ? source() : std::string();
}

void CBurner::Wait(uint32_t ms) const {
    // The link's wait meter counts every wait, whether a test clock or a real sleep serves it.
    link_->Waits().Count(ms);
    if (wait_) {
        wait_(ms);
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

void CBurner::LogText(bool timeStamp, const std::string& text) {
    if (hwndMain != nullptr) {
        hwndMain->LogText(timeStamp, text);
    }
}

void CBurner::LogPrintf(bool timeStamp, const char* format, ...) {
    va_list args;
    // The arguments are formatted and va_end is called before the text reaches the window.
    va_start(args, format);
    std::string text = CLogBuffer::Format(format, args);
    va_end(args);
    LogText(timeStamp, text);
}

bool CBurner::Connect() {
    // An unknown kind fails without logging. An open failure logs the message for the kind that
    // failed.
    const TextPair* failure = nullptr;
    if (deviceKind == "WR") {
        failure = &txt::kConnectWrFailed;
    } else if (deviceKind == "EMUL") {
        failure = &txt::kConnectEmulFailed;
    } else {
        return false;
    }
    if (!m_pack->Open(VendorId(), kProductId, DevicePath(), kOpenTimeoutMs)) {
        LogPrintf(true, "%s", Pick(*failure, langId));
        return false;
    }
    return true;
}

bool CBurner::Disconnect() {
    m_pack->Close();
    return true;
}

std::string CBurner::GetFirmwareVersion() { return m_pack->GetVersion(); }

bool CBurner::GetDeviceUid(std::string& uid) { return m_pack->GetUid(uid); }

bool CBurner::FinishDownload() { return true; }

bool CBurner::SelectFamily(uint8_t code) { return m_pack->Choice(code); }

bool CBurner::GoOnline() { return m_pack->OnLine(); }

bool CBurner::GoOffline() { return m_pack->OffLine(); }

bool CBurner::CheckConnection(const std::function<bool()>& routine) {
    // An empty routine counts as a failed check.
    return routine ? routine() : false;
}

bool CBurner::RunTest() { return true; }

uint32_t CBurner::GetRomSize() { return static_cast<uint32_t>(codeSize); }

void CBurner::UpdateChecksums() {}

void CBurner::EditCode(int /*dataWidth*/) {}

void CBurner::EditEeprom() {}

void CBurner::ApplyModeRestrictions() {}

bool CBurner::OptionBytes(uint32_t /*address*/, std::span<uint8_t> /*buffer*/, int32_t /*value*/) {
    return false;
}

bool CBurner::SetBurnMode(int32_t /*mode*/, int32_t /*value*/) { return true; }

const char* BurnModeName(int32_t mode) {
    switch (mode) {
        case kModeProduction:
            return "production";
        case kModeRnD:
            return "rd";
        case kModeExternFlash:
            return "extern";
        case kModeIsp:
            return "isp";
        case kModeService:
            return "service";
        default:
            return "";
    }
}

void CBurner::ToggleOptionFlag() {}

bool CBurner::SelectImportRegions(std::span<uint8_t> flags, const std::string& title, uint32_t unit,
                                  uint32_t unitsPerRegion, bool& keepOldData) {
    keepOldData = false;
    // A negative codeSize counts as 0 regions. For example, 65536 bytes with unit 1024 and 16
    // units per region gives 4 regions.
    const uint32_t size = codeSize > 0 ? static_cast<uint32_t>(codeSize) : 0;
    size_t regions = (unit == 0 || unitsPerRegion == 0) ? 0 : size / unit / unitsPerRegion;
    // Never more rows than the caller has flags for.
    regions = std::min(regions, flags.size());

    RegionPrompt prompt;
    prompt.caption = title;
    prompt.sizeBytes = size;
    prompt.unitsPerRegion = static_cast<int>(unitsPerRegion);
    // rows[0] is the "all" row, and rows 1..regions mirror flags 0..regions-1. "All" is set only
    // when at least one region exists and every region flag is set.
    prompt.rows.assign(regions + 1, 0);
    bool all = regions > 0;
    for (size_t k = 1; k <= regions; ++k) {
        prompt.rows[k] = flags[k - 1] != 0 ? 1 : 0;
        all = all && prompt.rows[k] != 0;
    }
    prompt.rows[0] = all ? 1 : 0;
    prompt.keepOldCaption = KeepOldDataCaption();

    auto noRegion = [this] {
        if (hwndMain != nullptr) {
            hwndMain->MessageBox(Pick(txt::kNoRegionSelected, langId), Pick(txt::kTip, langId),
                                 MsgButtons::Ok, MsgIcon::Warning);
        }
    };
    // With no window, or when the chooser is declined, the flags are left unchanged and the call
    // returns false.
    if (hwndMain == nullptr || !hwndMain->ChooseRegions(prompt)) {
        noRegion();
        return false;
    }
    // keepOld is honoured only when the chooser showed the caption for it.
    keepOldData = !prompt.keepOldCaption.empty() && prompt.keepOld;
    bool any = false;
    for (size_t k = 1; k <= regions; ++k) {
        const bool chosen = k < prompt.rows.size() && prompt.rows[k] != 0;
        flags[k - 1] = chosen ? 1 : 0;
        any = any || chosen;
    }
    // Choosing nothing still returns true, with every flag cleared, after the warning.
    if (!any) {
        noRegion();
    }
    return true;
}

namespace {

bool Contains(const std::string& text, const char* token) {
    return text.find(token) != std::string::npos;
}

}  // namespace

bool ConnectAndCheck(CBurner& burner, const ConnectCheckConfig& config) {
    // "CLEAR" is logged first, without a timestamp.
    burner.LogText(false, "CLEAR");
    if (!burner.Connect()) {
        return false;
    }
    const std::string version = burner.GetFirmwareVersion();
    // A version naming neither kind prompts a look at the boot version. An IAP boot string means
    // the instrument is in its update state, so the routine refuses.
    if (!Contains(version, "WR") && !Contains(version, "EMUL")) {
        const std::string boot = burner.Pack().GetBootVersion();
        if (Contains(boot, "EMUL_IAP") || Contains(boot, "WR_IAP")) {
            burner.LogPrintf(true, "%s", Pick(txt::kExitUpdateState, burner.langId));
            return false;
        }
    }
    if (config.checkFirmware) {
        const std::vector<std::string>& accepted =
            burner.deviceKind == "WR" ? config.firmwareVersionsWr : config.firmwareVersionsEmul;
        // Only an exact match against the list for this deviceKind passes.
        if (std::find(accepted.begin(), accepted.end(), version) == accepted.end()) {
            burner.LogText(true, CLogBuffer::FormatArgs(Pick(txt::kFirmwareMismatch, burner.langId),
                                                        version.c_str()));
            return false;
        }
    }
    // The version must name this burner's own kind. A "WR" burner whose version contains only
    // "EMUL" falls through to the mismatch log and marks the result as Fail.
    if (!burner.deviceKind.empty() && Contains(version, burner.deviceKind.c_str())) {
        if (burner.SelectFamily(burner.ChoiceCode())) {
            return true;
        }
        burner.LogPrintf(true, "%s", Pick(txt::kChoiceFailed, burner.langId));
        return false;
    }
    // The Chinese line runs the version on; the English one needs a separator.
    burner.LogPrintf(true, "%s%s%s", Pick(txt::kDeviceMismatch, burner.langId),
                     burner.langId == kLangChinese || version.empty() ? "" : ": ",
                     version.c_str());
    if (burner.hwndMain != nullptr) {
        burner.hwndMain->SetResult(ResultKind::Fail);
    }
    return false;
}

namespace {

struct Registry {
    std::mutex mutex;
    std::map<uint8_t, CBurnerFactory::Creator> creators;
};

// The registry is a function-local static built on first use, so creators registered during other
// files' static initialization find it ready.
Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

}  // namespace

void CBurnerFactory::Register(uint8_t code, Creator creator) {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    registry.creators[code] = std::move(creator);
}

void CBurnerFactory::Unregister(uint8_t code) {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    registry.creators.erase(code);
}

bool CBurnerFactory::IsRegistered(uint8_t code) {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    return registry.creators.count(code) != 0;
}

std::unique_ptr<CBurner> CBurnerFactory::Create(uint8_t code, const BurnerContext& context,
                                                std::string& message) {
    Creator creator;
    {
        Registry& registry = TheRegistry();
        std::lock_guard lock(registry.mutex);
        auto found = registry.creators.find(code);
        // Codes above kFamilyRsicv are refused even when registered. The creator is copied out so
        // that it runs without holding the registry mutex.
        if (code <= kFamilyRsicv && found != registry.creators.end()) {
            creator = found->second;
        }
    }
    std::unique_ptr<CBurner> burner;
    // A context without a link is refused like an unregistered code.
    if (creator && context.link) {
        burner = creator(context);
    }
    if (!burner) {
        message = CLogBuffer::FormatArgs(Pick(txt::kFamilyUnavailable, context.langId),
                                         static_cast<int>(code));
        return nullptr;
    }
    // On success the message is cleared, so callers can rely on it being empty.
    message.clear();
    return burner;
}

}  // namespace qk
