// A pseudo-terminal pair for the serial simulators: the simulator keeps the master side, the
// program under test opens the slave side by its path like any serial port.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace qk {

class CPtyPair {
public:
    // Opens a pair in raw mode; Valid() tells whether it worked.
    CPtyPair();
    ~CPtyPair();
    CPtyPair(const CPtyPair&) = delete;
    CPtyPair& operator=(const CPtyPair&) = delete;

    bool Valid() const { return master_ >= 0; }
    int MasterFd() const { return master_; }
    // A path any process of this user can open: the slave's /dev/pts node, or, where that node
    // is not visible (a container with its own /dev/pts), this process's descriptor of it
    // under /proc.
    const std::string& SlavePath() const { return slavePath_; }
    // The simulator's side of the line, for a serving loop on a non-blocking master. Receive
    // gives the bytes the program wrote, 0 when none came within `waitMs`; after a hang-up it
    // waits `waitMs` before saying so, so the loop does not spin. Send writes all of `bytes`; a
    // client that stops reading must not stall the chip, so an answer that finds the line full
    // for ten times `waitMs` is dropped (false), as a UART drops what nobody takes.
    size_t Receive(std::span<uint8_t> buffer, int waitMs) const;
    bool Send(std::span<const uint8_t> bytes, int waitMs) const;
    // Closes the master side: the slave side sees the line hang up.
    void CloseMaster();

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

}  // namespace qk
