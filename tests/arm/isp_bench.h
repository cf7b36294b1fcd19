// A bench for the ISP tests: a simulated WR whose UART relay reaches a simulated chip boot
// loader, a burner on that WR, and the same chip model on a pseudo-terminal.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "arm/arm_isp_channel.h"
#include "burner/test_burner.h"
#include "sim/arm_isp_relay.h"
#include "sim/pty_boot_loader.h"
#include "test_doubles.h"

namespace qk::test {

using Bytes = std::vector<uint8_t>;

// The boot-loader bytes a relay report carries.
inline Bytes Relayed(const HidOutReport& report) {
    return Bytes(report.begin() + 1, report.begin() + 1 + report[64]);
}

inline Bytes Pattern(size_t size) {
    Bytes data(size);
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    return data;
}

inline constexpr SimBootLoaderModel kModel{.flashBase = 0x08000000, .flashSize = 0x10000};

// One bench: a WR whose relay reaches a simulated chip, a burner on it, and the same chip model
// on a pseudo-terminal.
class IspBench : public testing::Test {
protected:
    IspBench() {
        bench.wr.SetUartRelay(relay);
        recorder = std::make_shared<RecordingTransport>(bench.transport);
        BurnerContext context = bench.Context();
        context.link = std::make_shared<CDeviceLink>(recorder);
        burner = std::make_unique<test::TestBurner>(context, kFamilyArm);
        burner->SetDevicePath(bench.wr.Path());
    }

    std::unique_ptr<IArmIspChannel> OpenChannel(bool serial) {
        std::unique_ptr<IArmIspChannel> channel =
            MakeArmIspChannel(serial ? onPty.SlavePath() : bench.wr.Path());
        EXPECT_TRUE(channel->Open(burner.get()));
        EXPECT_TRUE(channel->Handshake());
        return channel;
    }
    CSimArmBootLoader& Chip(bool serial) { return serial ? onPty.Chip() : relay->Chip(); }

    test::SimBench bench;
    std::shared_ptr<CSimIspRelay> relay = std::make_shared<CSimIspRelay>(kModel);
    std::shared_ptr<RecordingTransport> recorder;
    std::unique_ptr<test::TestBurner> burner;
    CSimPtyBootLoader onPty{kModel};
};

}  // namespace qk::test
