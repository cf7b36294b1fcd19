// The simulated chip boot loader on the far end of a pseudo-terminal: a program opens
// SlavePath() as its serial port and talks to the chip as through a USB-serial adapter.
//
//   CSimPtyBootLoader chip;
//   CnComm port;
//   port.Open(chip.SlavePath(), 115200);
//   ... chip.Chip().Flash() under chip.Mutex() ...
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "sim/arm_boot_loader.h"
#include "sim/pty_pair.h"
#include "sim/sim_peer_faults.h"

namespace qk {

class CSimPtyBootLoader {
public:
    explicit CSimPtyBootLoader(SimBootLoaderModel model = {});
    ~CSimPtyBootLoader();
    CSimPtyBootLoader(const CSimPtyBootLoader&) = delete;
    CSimPtyBootLoader& operator=(const CSimPtyBootLoader&) = delete;

    // False when no pseudo-terminal could be made.
    bool Valid() const { return pty_.Valid(); }
    const std::string& SlavePath() const { return pty_.SlavePath(); }

    // The chip; hold Mutex() while touching it beside a running client.
    CSimArmBootLoader& Chip() { return chip_; }
    std::mutex& Mutex() { return mutex_; }
    // Bytes the chip received and sent over the line.
    uint64_t BytesIn() const { return bytesIn_.load(); }
    uint64_t BytesOut() const { return bytesOut_.load(); }

    // The cable is pulled: the client's next read or write fails.
    void HangUp();

    // The fault plan (sim_peer_faults.h; status answers NACK, corrupt inverts the first byte
    // of the step's last burst, unplug hangs up) and the trace, as "SERIAL-ARM#1".
    void SetFaultPlan(const SimFaultPlan& plan);
    void SetTrace(std::shared_ptr<CSimTrace> trace);
    // Frames received since the fault plan was set.
    uint64_t ProcessReports();

private:
    void Serve();
    // The plan's part in one step (under the mutex); false once the chip stops answering.
    bool Observe(std::span<const uint8_t> frame, CSimArmBootLoader::Frames& answer);

    CPtyPair pty_;
    CSimArmBootLoader chip_;
    std::mutex mutex_;
    CSimPeerFaults faults_{"SERIAL-ARM#1"};
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> bytesIn_{0};
    std::atomic<uint64_t> bytesOut_{0};
    std::thread thread_;
};

}  // namespace qk
