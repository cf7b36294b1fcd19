#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "burner/hid_transport.h"
#include "sim/simulator.h"

namespace qk {

// HID transport over a CSimulator. A read with no reply waiting fails at once instead of sleeping
// through the time-out, so silent instruments cost no time in tests; a latency model set on the
// instrument is waited out before its reply is handed over.
class SimTransport : public IHidTransport {
public:
    explicit SimTransport(std::shared_ptr<CSimulator> simulator);

    std::vector<std::string> Enumerate(uint16_t vendorId, uint16_t productId) override;
    bool Open(const std::string& path) override;
    void Close() override;
    bool IsOpen() const override;
    bool Write(const HidOutReport& report, uint32_t timeoutMs) override;
    bool Read(HidReport& report, uint32_t timeoutMs) override;

    CSimulator& Simulator() { return *simulator_; }

private:
    bool Current() const;

    std::shared_ptr<CSimulator> simulator_;
    CSimInstrument* instrument_ = nullptr;
    uint64_t generation_ = 0;
    std::chrono::steady_clock::time_point replyDue_{};
};

}  // namespace qk
