// The download counters of an instrument across a download cut after its storage erase: kept on
// this computer until a project is stored whole, taken by the next download to that instrument
// (also after a restart of the program), and never counted for the download that stored nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "arm_fixture.h"

namespace qk {
namespace {

using test::ArmBench;

constexpr uint8_t kLimit = 3;
constexpr uint32_t kIdentity = 0x0A0B0C0D;
constexpr size_t kCountTable = 0x1CC00;
constexpr size_t kIdTable = 0x1D000;
// The WR's UID in the simulated bench, as the profile key of its kept counters.
constexpr const char* kKeptKey = "ArmDownloadCounters/514B57520001202612160001";

// A limited project loaded and confirmed on a burner.
void LoadLimited(CArmBurner& burner) {
    burner.configured = true;
    for (uint32_t i = 0; i < 0x800; ++i) burner.codeImage[i] = static_cast<uint8_t>(i * 5 + 9);
    burner.SetCodeSize(0x800);
    burner.chipRecord[arec::kDownloadLimit] = kLimit;
    burner.limitStamp[0] = kLimit;
    PutLe32(burner.limitStamp, 1, kIdentity);
}

uint8_t CountLeft(CSimInstrument& instrument) { return instrument.Storage()[kCountTable + 1]; }

uint32_t SlotIdentity(CSimInstrument& instrument) {
    const auto& s = instrument.Storage();
    return uint32_t{s[kIdTable + 4]} | (uint32_t{s[kIdTable + 5]} << 8) |
           (uint32_t{s[kIdTable + 6]} << 16) | (uint32_t{s[kIdTable + 7]} << 24);
}

// The instrument takes the storage erase, then answers nothing more.
void SilentAfterTheErase(CSimInstrument& instrument) {
    instrument.Faults().silent = true;
    instrument.Faults().appliesTo = [](const HidOutReport& r) {
        return r[1] == kLinkCommand && r[2] == static_cast<uint8_t>(LinkOp::WriteFlash);
    };
}

// A second burner over the same bench, profile and window: the program started again.
std::unique_ptr<CArmBurner> Restarted(ArmBench& bench) {
    BurnerContext context;
    context.link = std::make_shared<CDeviceLink>(bench.transport);
    context.window = &bench.window;
    context.profile = &bench.profile;
    context.langId = 1033;
    context.deviceIndex = 1;
    context.wait = [](uint32_t) {};
    auto burner = std::make_unique<CArmBurner>(context);
    burner->chipName = "QK32F030";
    burner->LoadDevice(test::BuiltDescriptionRoot(), true);
    burner->SetDevicePath(bench.instrument->Path());
    return burner;
}

TEST(ArmDownloadCounters, ACutDownloadKeepsThemForTheNextOneAfterARestart) {
    ArmBench bench(InstrumentKind::WR);
    ASSERT_TRUE(bench.Attach());
    LoadLimited(*bench.burner);
    ASSERT_TRUE(bench.burner->Download()) << bench.window.LogTextNow();
    ASSERT_EQ(SlotIdentity(*bench.instrument), kIdentity);
    ASSERT_EQ(CountLeft(*bench.instrument), kLimit - 1);
    EXPECT_EQ(bench.profile.values[kKeptKey], "");

    SilentAfterTheErase(*bench.instrument);
    EXPECT_FALSE(bench.burner->Download());
    EXPECT_EQ(CountLeft(*bench.instrument), 0xFF) << "the cut download did not erase the storage";
    EXPECT_EQ(bench.profile.values[kKeptKey].size(), 2u * (1024 + 4096));

    bench.instrument->Faults() = SimFaults{};
    bench.simulator->Plug(*bench.instrument);
    std::unique_ptr<CArmBurner> again = Restarted(bench);
    ASSERT_TRUE(again->Connect() && again->SelectFamily(kFamilyArm) && again->GoOnline() &&
                again->ConfigureSupply());
    LoadLimited(*again);
    ASSERT_TRUE(again->Download()) << bench.window.LogTextNow();
    EXPECT_TRUE(bench.window.LogContains(
        "The download counters kept since an interrupted download to this instrument are used"));
    // Counted once for the first download and once for this one: the cut one stored nothing.
    EXPECT_EQ(SlotIdentity(*bench.instrument), kIdentity);
    EXPECT_EQ(CountLeft(*bench.instrument), kLimit - 2);
    EXPECT_EQ(bench.profile.values[kKeptKey], "");
}

TEST(ArmDownloadCounters, AStorageThatHoldsAProjectKeepsItsOwnCounters) {
    ArmBench bench(InstrumentKind::WR);
    ASSERT_TRUE(bench.Attach());
    LoadLimited(*bench.burner);
    ASSERT_TRUE(bench.burner->Download()) << bench.window.LogTextNow();
    // Counters kept from a cut download long ago, before this instrument took a whole project:
    // the identity's slot with one download left.
    std::string kept(2 * (1024 + 4096), 'F');
    kept.replace(2, 2, "01");
    kept.replace(2 * 1024, 8, "04000000");
    kept.replace(2 * 1024 + 8, 8, "0D0C0B0A");
    bench.profile.values[kKeptKey] = kept;
    std::unique_ptr<CArmBurner> again = Restarted(bench);
    ASSERT_TRUE(again->Connect() && again->SelectFamily(kFamilyArm) && again->GoOnline() &&
                again->ConfigureSupply());
    LoadLimited(*again);
    ASSERT_TRUE(again->Download()) << bench.window.LogTextNow();
    EXPECT_EQ(CountLeft(*bench.instrument), kLimit - 2);
    EXPECT_EQ(bench.profile.values[kKeptKey], "");
}

}  // namespace
}  // namespace qk
