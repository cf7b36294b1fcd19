// The connection to an ARM chip's serial boot loader for ISP Mode: either relayed by the
// instrument inside HID reports (CArmIspHidPack) or straight on a serial port of the PC
// (CArmIspUsbPack). A channel is made for one ISP flow and destroyed at its end.
//
// The boot-loader dialect is the published USART one: synchronisation 0x7F, answer "y" (0x79)
// for yes and 0x1F for no, every command byte followed by its complement, 32-bit addresses high
// byte first followed by their XOR, data in pieces of at most 256 bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace qk {

class CBurner;

inline constexpr uint32_t kIspFlashBase = 0x08000000;
inline constexpr uint32_t kIspPiece = 256;
inline constexpr uint32_t kIspBaud = 115200;
inline constexpr uint8_t kIspAnswerYes = 0x79;  // "y"
inline constexpr uint8_t kIspAnswerNo = 0x1F;

class IArmIspChannel {
public:
    virtual ~IArmIspChannel() = default;

    // Makes the connection usable; true on success.
    virtual bool Open(CBurner* burner) = 0;
    // Returns the number of bytes the boot loader acknowledged.
    virtual uint32_t WriteMemory(uint32_t address, const uint8_t* data, uint32_t length) = 0;
    // Returns the number of bytes read; every answer is waited for at most timeoutMs.
    virtual uint32_t ReadMemory(uint32_t address, uint8_t* buffer, uint32_t length,
                                uint32_t timeoutMs) = 0;
    // True when the whole flash was erased.
    virtual bool EraseAll() = 0;
    // True when the boot loader answered the synchronisation.
    virtual bool Handshake() = 0;
    // True when the chip's content from kIspFlashBase equals data.
    virtual bool VerifyMemory(const uint8_t* data, uint32_t length) = 0;
    // "Get Bootloader version %02X, Option byte 1 :%02X ,Option byte 2 :%02X"; empty on failure.
    virtual bool GetVersion(std::string& text) = 0;
    virtual bool Close() = 0;
    // True when the boot loader accepted the jump.
    virtual bool Go(uint32_t address) = 0;
};

// The boot-loader sequences, the same on every channel; a channel supplies how bytes travel.
class CArmIspProtocol : public IArmIspChannel {
public:
    uint32_t WriteMemory(uint32_t address, const uint8_t* data, uint32_t length) override;
    uint32_t ReadMemory(uint32_t address, uint8_t* buffer, uint32_t length,
                        uint32_t timeoutMs) override;
    bool EraseAll() override;
    bool VerifyMemory(const uint8_t* data, uint32_t length) override;
    bool GetVersion(std::string& text) override;
    bool Go(uint32_t address) override;

protected:
    // Time allowed for an answer to a command, an address or written data.
    static constexpr uint32_t kAnswerMs = 1000;
    static constexpr uint32_t kSyncAnswerMs = 500;
    static constexpr uint32_t kEraseAnswerMs = 5000;
    static constexpr uint32_t kVerifyDataMs = 3000;
    static constexpr int kSyncAttempts = 10;

    // Bytes to the boot loader, as one sequence.
    virtual bool Send(std::span<const uint8_t> bytes) = 0;
    // The next out.size() bytes of the boot loader's answers.
    virtual bool Receive(std::span<uint8_t> out, uint32_t timeoutMs) = 0;

    // 0x7F up to kSyncAttempts times until a "y" comes back; a "no" (already synchronised)
    // counts when the boot loader then acknowledges Get Version.
    bool Synchronise();

private:
    bool Yes(uint32_t timeoutMs);
    bool SendCommand(uint8_t command, uint32_t timeoutMs);
    bool SendAddress(uint32_t address, uint32_t timeoutMs);
};

// The channel for the selected entry of the Port list: the serial channel for a serial device
// path, the instrument's relay for anything else (an instrument).
std::unique_ptr<IArmIspChannel> MakeArmIspChannel(const std::string& selectedPath);

}  // namespace qk
