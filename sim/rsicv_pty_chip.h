// A RISC-V chip behind the probe's virtual serial port, on the far end of a pseudo-terminal: a
// program opens SlavePath() as its serial port (serial mode). Between the boot loader's frames
// the port takes the probe's own packets:
//   "OnLine"            six letters, answered with the status byte 3
//   70 n, 31|32 baud, "2STOP", "OffLine"   64-byte packets, taken without an answer; 70 0
//                       holds the chip in reset, 70 1 releases it
// Everything else goes to the chip, which answers over the same line. The chip hears nothing
// while it is held in reset. Its UART takes the rate of the line from a connect frame (the
// frame the host repeats until the chip answers) and, once a query is answered, switches to
// the boot loader's fast rate of 256000 baud; a frame that comes at another rate than the
// chip's is garbage to it and passes unanswered.
//
//   CSimRsicvPtyChip chip;
//   ... qkprog --port chip.SlavePath() ... ; chip.Chip().Flash() under chip.Mutex()
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "sim/pty_pair.h"
#include "sim/rsicv_boot_loader.h"
#include "sim/sim_peer_faults.h"

namespace qk {

class CSimRsicvPtyChip {
public:
    explicit CSimRsicvPtyChip(SimRsicvModel model = {});
    ~CSimRsicvPtyChip();
    CSimRsicvPtyChip(const CSimRsicvPtyChip&) = delete;
    CSimRsicvPtyChip& operator=(const CSimRsicvPtyChip&) = delete;

    bool Valid() const { return pty_.Valid(); }
    const std::string& SlavePath() const { return pty_.SlavePath(); }
    // The chip; hold Mutex() while touching it beside a running client.
    CSimRsicvChip& Chip() { return chip_; }
    std::mutex& Mutex() { return mutex_; }
    // Bytes the port has taken that started neither a packet nor a frame.
    uint64_t Dropped() const { return dropped_.load(); }
    // Stops answering (a chip that is not there): what arrives is read and dropped.
    void SetSilent(bool silent) { silent_ = silent; }

    // Takes bytes as the port would and gives what it sends back (the serving thread's step),
    // at the rate the host set on the line.
    std::vector<uint8_t> Take(std::span<const uint8_t> bytes);
    // Frames the chip did not hear (in reset, or at another rate than its own).
    uint64_t Unheard() const { return unheard_.load(); }

    // The fault plan (sim_peer_faults.h; each packet and boot loader frame counts, status
    // gives a frame the chip's failure answer and "OnLine" the failure status, unplug hangs up)
    // and the trace, as "SERIAL-RISCV#1".
    void SetFaultPlan(const SimFaultPlan& plan);
    void SetTrace(std::shared_ptr<CSimTrace> trace);
    // Packets and frames received since the fault plan was set.
    uint64_t ProcessReports();

private:
    void Serve();
    // The plan's part in one packet or frame and its answer; false when the answer is lost.
    bool Fault(std::span<const uint8_t> unit, std::vector<uint8_t>& answer);

    CPtyPair pty_;
    CSimRsicvChip chip_;
    std::mutex mutex_;
    CSimPeerFaults faults_{"SERIAL-RISCV#1"};
    std::vector<uint8_t> pending_;
    // The line's rate as the host set it (0 when it cannot be read).
    uint32_t LineRate() const;
    // A frame the chip hears: not in reset, and at the chip's rate (a connect sets that rate).
    bool Hears(std::span<const uint8_t> frame);

    bool held_ = false;
    uint32_t chipRate_ = 0;  // 0: not taken from a connect yet
    std::atomic<bool> silent_{false};
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> dropped_{0};
    std::atomic<uint64_t> unheard_{0};
    std::thread thread_;
};

}  // namespace qk
