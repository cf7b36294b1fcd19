// The built-in USART boot loader of a simulated ARM chip, as it sees the line byte by byte:
// synchronisation 0x7F, every command byte followed by its complement, 32-bit addresses high
// byte first with their XOR checksum, ACK 0x79 / NACK 0x1F. It checks what the chip checks
// (complements, checksums, addresses, lengths) and answers NACK where the chip would. The same
// model sits behind the simulated instrument's UART relay and on a pseudo-terminal.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "sim/sim_area.h"

namespace qk {

inline constexpr uint8_t kIspSync = 0x7F;
inline constexpr uint8_t kIspAck = 0x79;
inline constexpr uint8_t kIspNack = 0x1F;

// Command codes the boot loader knows.
inline constexpr uint8_t kIspGet = 0x00;
inline constexpr uint8_t kIspGetVersion = 0x01;
inline constexpr uint8_t kIspGetId = 0x02;
inline constexpr uint8_t kIspReadMemory = 0x11;
inline constexpr uint8_t kIspGo = 0x21;
inline constexpr uint8_t kIspWriteMemory = 0x31;
inline constexpr uint8_t kIspErase = 0x43;
inline constexpr uint8_t kIspExtendedErase = 0x44;

struct SimBootLoaderModel {
    uint32_t flashBase = 0x08000000;
    uint32_t flashSize = 0x100000;
    uint32_t pageSize = 1024;
    uint8_t version = 0x31;
    uint8_t option1 = 0x00;
    uint8_t option2 = 0x00;
    uint16_t productId = 0x0413;
    // A chip knows either Erase (0x43) or Extended Erase (0x44), never both.
    bool extendedErase = false;
};

// The stages of a command that a test can make the chip refuse.
enum class IspStage : uint8_t { Command, Address, Data };

class CSimArmBootLoader {
public:
    using Frames = std::vector<std::vector<uint8_t>>;
    // Sees every frame the chip takes - one step of a command: the synchronisation byte, a
    // command and its complement, an address, a count, a data block, an erase list - with the
    // answer the chip sends to it, which it may change. False makes the chip stop there: that
    // answer and the rest of the input are dropped.
    using FrameObserver = std::function<bool(std::span<const uint8_t> frame, Frames& answer)>;

    explicit CSimArmBootLoader(SimBootLoaderModel model = {});

    // Bytes the chip receives; returns what it sends back, one entry per burst the chip sends
    // at once (an ACK alone, the Get Version answer, the data of a read).
    Frames Feed(std::span<const uint8_t> bytes, const FrameObserver& observer = {});
    // The step just taken is answered NACK after all (a fault): the chip waits for a new
    // command, as after any NACK.
    void RefuseStep();
    // The chip starts its boot loader afresh: it waits for the synchronisation byte.
    void Reset();

    bool Synchronised() const { return state_ != State::WaitSync; }
    // The flash for reading and changing.
    std::vector<uint8_t>& Flash() { return flash_.Bytes(); }
    // The flash as the state file takes it (sim_area.h).
    const CSimArea& FlashArea() const { return flash_; }
    // The flash erased, then `start` (at most the flash's size) written from its first byte.
    void LoadFlash(std::span<const uint8_t> start);
    const SimBootLoaderModel& Model() const { return model_; }
    // Jumps accepted by Go. There is no application in the simulation: after the jump the chip
    // comes back in its boot loader, as a board with its boot pin held high does after a reset.
    uint32_t GoCount() const { return goCount_; }
    uint32_t LastGoAddress() const { return lastGo_; }
    // Commands accepted so far (each counted once, at its first ACK).
    uint32_t CommandCount() const { return commands_; }

    // Faults: NACK the given stage of every later command with this code; a chip that never
    // answers; data of reads coming back inverted.
    void Refuse(uint8_t command, IspStage stage) { refusal_ = Refusal{command, stage}; }
    void ClearFaults();
    void SetSilent(bool silent) { silent_ = silent; }
    void SetCorruptReads(bool corrupt) { corruptReads_ = corrupt; }

private:
    enum class State : uint8_t {
        WaitSync,
        Command,
        Address,
        ReadCount,
        WriteData,
        Erase,
        ExtendedErase,
    };
    struct Refusal {
        uint8_t command;
        IspStage stage;
    };

    // Consumes one complete step from the input when there is one; false when more bytes are
    // needed first.
    bool Step(Frames& out);
    void Dispatch(uint8_t command, Frames& out);
    bool StepAddress(Frames& out);
    bool StepReadCount(Frames& out);
    bool StepWriteData(Frames& out);
    bool StepErase(Frames& out);
    bool StepExtendedErase(Frames& out);
    bool Refused(IspStage stage) const;
    bool InFlash(uint32_t address, uint32_t length) const;
    bool ErasePage(uint32_t page);
    void Consume(size_t count);
    void Answer(Frames& out, bool ok);

    SimBootLoaderModel model_;
    CSimArea flash_;
    std::vector<uint8_t> input_;
    // The bytes the current step took.
    std::vector<uint8_t> frame_;
    State state_ = State::WaitSync;
    uint8_t command_ = 0;
    uint32_t address_ = 0;
    uint32_t goCount_ = 0;
    uint32_t lastGo_ = 0;
    uint32_t commands_ = 0;
    std::optional<Refusal> refusal_;
    bool silent_ = false;
    bool corruptReads_ = false;
};

}  // namespace qk
