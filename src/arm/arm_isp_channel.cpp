/*
 * Speaks a boot-loader protocol over a channel's Send and Receive. A command goes out as its code
 * and the complement of the code and must be answered by the yes byte. An address goes out as four
 * bytes, high byte first, plus their XOR. Memory moves in pieces of at most kIspPiece bytes, each
 * with its own command and address. Synchronise comes before any command, and MakeArmIspChannel
 * picks a serial or HID channel from the selected path.
 */
#include "arm/arm_isp_channel.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "arm/arm_isp_hid_pack.h"
#include "arm/arm_isp_usb_pack.h"
#include "burner/serial_ports.h"

namespace qk {
namespace {

constexpr uint8_t kSync = 0x7F;
constexpr uint8_t kGetVersion = 0x01;
constexpr uint8_t kReadMemory = 0x11;
constexpr uint8_t kGo = 0x21;
constexpr uint8_t kWriteMemory = 0x31;
constexpr uint8_t kErase = 0x43;
constexpr std::array<uint8_t, 2> kEraseEverything = {0xFF, 0x00};

// XOR of all the bytes, with 0 for none. The address 0x08000000, for example, sends 08 00 00 00
// and then 08.
uint8_t Xor(std::span<const uint8_t> bytes) {
    uint8_t sum = 0;
    for (uint8_t b : bytes) sum ^= b;
    return sum;
}

}  // namespace

// Only the yes byte passes. A refusal, any other byte, or no byte within the timeout reads as
// false.
bool CArmIspProtocol::Yes(uint32_t timeoutMs) {
    uint8_t answer = 0;
    return Receive(std::span(&answer, 1), timeoutMs) && answer == kIspAnswerYes;
}

// The code 0x31, for example, goes out as 31 CE.
bool CArmIspProtocol::SendCommand(uint8_t command, uint32_t timeoutMs) {
    const std::array<uint8_t, 2> bytes = {command, static_cast<uint8_t>(~command)};
    return Send(bytes) && Yes(timeoutMs);
}

bool CArmIspProtocol::SendAddress(uint32_t address, uint32_t timeoutMs) {
    std::array<uint8_t, 5> bytes = {
        static_cast<uint8_t>(address >> 24), static_cast<uint8_t>(address >> 16),
        static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address), 0};
    bytes[4] = Xor(std::span(bytes).first(4));
    return Send(bytes) && Yes(timeoutMs);
}

// Retries up to kSyncAttempts times when the send fails, no answer comes, or the answer is neither
// yes nor no.
bool CArmIspProtocol::Synchronise() {
    const std::array<uint8_t, 1> sync = {kSync};
    for (int attempt = 0; attempt < kSyncAttempts; ++attempt) {
        uint8_t answer = 0;
        if (!Send(sync) || !Receive(std::span(&answer, 1), kSyncAnswerMs)) continue;
        if (answer == kIspAnswerYes) return true;
        // A boot loader still synchronised from an earlier run (a read ends without a jump)
        // takes 0x7F as half a command and refuses it: it listens only if it acknowledges the
        // next command.
        if (answer == kIspAnswerNo) {
            std::string version;
            return GetVersion(version);
        }
    }
    return false;
}

bool CArmIspProtocol::GetVersion(std::string& text) {
    text.clear();
    const std::array<uint8_t, 2> command = {kGetVersion, static_cast<uint8_t>(~kGetVersion)};
    // "y", version, option byte 1, option byte 2, "y".
    std::array<uint8_t, 5> answer{};
    // Only the first and last bytes are checked. The three in between are reported as they came.
    if (!Send(command) || !Receive(answer, kAnswerMs) || answer[0] != kIspAnswerYes ||
        answer[4] != kIspAnswerYes) {
        return false;
    }
    char line[80];
    std::snprintf(line, sizeof line,
                  "Get Bootloader version %02X, Option byte 1 :%02X ,Option byte 2 :%02X",
                  answer[1], answer[2], answer[3]);
    text = line;
    return true;
}

bool CArmIspProtocol::EraseAll() {
    // The final acknowledgement waits the longer kEraseAnswerMs.
    return SendCommand(kErase, kAnswerMs) && Send(kEraseEverything) && Yes(kEraseAnswerMs);
}

// Returns the number of bytes written, counted in whole pieces, and stops at the first piece that
// fails. A null pointer or zero length gives 0.
uint32_t CArmIspProtocol::WriteMemory(uint32_t address, const uint8_t* data, uint32_t length) {
    if (data == nullptr) return 0;
    uint32_t written = 0;
    std::vector<uint8_t> sequence;
    while (written < length) {
        const uint32_t piece = std::min(kIspPiece, length - written);
        if (!SendCommand(kWriteMemory, kAnswerMs) || !SendAddress(address + written, kAnswerMs))
            break;
        // N-1, the N bytes and the XOR of all of them, as one sequence.
        sequence.assign(1, static_cast<uint8_t>(piece - 1));
        sequence.insert(sequence.end(), data + written, data + written + piece);
        // The checksum covers the count byte too. For the bytes 1 2 3 4 the sequence is 03 01 02
        // 03 04 07.
        sequence.push_back(Xor(sequence));
        if (!Send(sequence) || !Yes(kAnswerMs)) break;
        written += piece;
    }
    return written;
}

// Each piece sends its count minus one and the complement of that, then receives the bytes
// straight into the buffer. The result is the bytes read before the first failure.
uint32_t CArmIspProtocol::ReadMemory(uint32_t address, uint8_t* buffer, uint32_t length,
                                     uint32_t timeoutMs) {
    if (buffer == nullptr) return 0;
    uint32_t done = 0;
    while (done < length) {
        const uint32_t piece = std::min(kIspPiece, length - done);
        const auto count = static_cast<uint8_t>(piece - 1);
        const std::array<uint8_t, 2> size = {count, static_cast<uint8_t>(~count)};
        if (!SendCommand(kReadMemory, timeoutMs) || !SendAddress(address + done, timeoutMs) ||
            !Send(size) || !Yes(timeoutMs) ||
            !Receive(std::span(buffer + done, piece), timeoutMs)) {
            break;
        }
        done += piece;
    }
    return done;
}

// The data is compared with flash from kIspFlashBase onward. A short read or a difference fails,
// and a length of 0 passes.
bool CArmIspProtocol::VerifyMemory(const uint8_t* data, uint32_t length) {
    if (data == nullptr) return false;
    std::array<uint8_t, kIspPiece> piece{};
    for (uint32_t offset = 0; offset < length; offset += kIspPiece) {
        const uint32_t n = std::min(kIspPiece, length - offset);
        if (ReadMemory(kIspFlashBase + offset, piece.data(), n, kVerifyDataMs) != n ||
            !std::equal(piece.begin(), piece.begin() + n, data + offset)) {
            return false;
        }
    }
    return true;
}

bool CArmIspProtocol::Go(uint32_t address) {
    // Only the command and address acknowledgements are awaited.
    return SendCommand(kGo, kAnswerMs) && SendAddress(address, kAnswerMs);
}

std::unique_ptr<IArmIspChannel> MakeArmIspChannel(const std::string& selectedPath) {
    // Any path that is not a serial device gets the HID channel, which does not use the path.
    if (IsSerialDevicePath(selectedPath))
        return std::make_unique<CArmIspUsbPack>(selectedPath, kIspBaud);
    return std::make_unique<CArmIspHidPack>();
}

}  // namespace qk
