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

private:
    void Serve();

    CPtyPair pty_;
    CSimArmBootLoader chip_;
    std::mutex mutex_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> bytesIn_{0};
    std::atomic<uint64_t> bytesOut_{0};
    std::thread thread_;
};

}  // namespace qk
