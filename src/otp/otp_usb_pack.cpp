/*
 * Builds each OTP-family command as a HID output report, with the command code in byte 1 and its
 * arguments from byte 2, and sends it through the inherited WriteReport. Replies are read back
 * over link_. Transfers go through Pieces, so each request carries at most ocmd::kChunk bytes at
 * address plus offset, and the first failed write, status check or read ends the whole transfer.
 * StatusOk reads a reply under RetryWithin and requires byte 0 to equal kStatusOk. COtpMtpUsbPack
 * reuses these helpers: it reads data without a status step and with the caller's timeout, and it
 * adds chip and model bytes to power-on.
 */
#include "otp/otp_usb_pack.h"

#include <algorithm>
#include <cstring>

#include "burner/wait_bound.h"

namespace qk {
namespace {

// Timeouts in milliseconds: kWriteMs for every report sent, kReadMs for data reads, kStatusMs for
// each status read attempt, and kLastCodeMs for the final short piece of a code read.
constexpr uint32_t kWriteMs = 1000;
constexpr uint32_t kReadMs = 1000;
constexpr uint32_t kStatusMs = 2000;
constexpr uint32_t kLastCodeMs = 2000;

// Stores the low 24 bits of address little-endian in r[at] to r[at + 2], so 0x012345 becomes 45 23
// 01.
void PutA24(HidOutReport& r, size_t at, uint32_t address) {
    r[at] = static_cast<uint8_t>(address);
    r[at + 1] = static_cast<uint8_t>(address >> 8);
    r[at + 2] = static_cast<uint8_t>(address >> 16);
}

// Two-byte little-endian form used for parameter addresses; bits above 16 are dropped, so 0x12345
// becomes 45 23.
void PutA16(HidOutReport& r, size_t at, uint32_t address) {
    r[at] = static_cast<uint8_t>(address);
    r[at + 1] = static_cast<uint8_t>(address >> 8);
}

// Calls `piece(offset, length)` for each 32-byte piece and the rest; the first false ends it.
template <typename Piece>
bool Pieces(uint32_t length, Piece piece) {
    // With length 70 the calls are (0, 32), (32, 32) and (64, 6). With length 0, piece is never
    // called and the result is true.
    for (uint32_t done = 0; done < length;) {
        const uint32_t n = std::min(ocmd::kChunk, length - done);
        if (!piece(done, n)) return false;
        done += n;
    }
    return true;
}

}  // namespace

COtpUsbPack::COtpUsbPack(CDeviceLink& link) : CUsbPackage(link) {}

HidOutReport COtpUsbPack::Request(uint8_t command) {
    HidOutReport r{};
    r[1] = command;
    return r;
}

bool COtpUsbPack::Write(const HidOutReport& report) { return WriteReport(report, kWriteMs); }

bool COtpUsbPack::ReadStatus(uint8_t* destination, uint32_t length, int tries) {
    // Rejects a null destination or zero length before any read. Otherwise HidRead is repeated up
    // to tries times, as far as RetryWithin allows within the link's waits.
    if (destination == nullptr || length == 0) return false;
    return RetryWithin(link_.Waits(), tries,
                       [&] { return link_.HidRead(destination, length, kStatusMs); });
}

bool COtpUsbPack::StatusOk(uint32_t length) {
    // Reads into a local 64-byte buffer and checks only byte 0; callers here pass 1 or 2.
    std::array<uint8_t, 64> reply{};
    return ReadStatus(reply.data(), length, ocmd::kStatusTries) && reply[0] == ocmd::kStatusOk;
}

bool COtpUsbPack::WriteFlash(uint32_t address, const uint8_t* source, uint32_t length, uint32_t) {
    // The cap of kWriteFlashMax (65) allows at most three pieces: 32, 32 and 1. The timeout
    // argument is not used.
    if (length > ocmd::kWriteFlashMax) return false;
    return Pieces(length, [&](uint32_t at, uint32_t n) {
        HidOutReport r = Request(ocmd::kWriteStorage);
        // Each piece has its address in bytes 2 to 4, its count in byte 5 and its data from byte
        // 6, and it must get a 2-byte status before the next piece goes out.
        PutA24(r, 2, (address + at) & 0xFFFFFF);
        r[5] = static_cast<uint8_t>(n);
        std::memcpy(&r[6], source + at, n);
        return Write(r) && StatusOk(2);
    });
}

bool COtpUsbPack::WriteParam(uint16_t address, const uint8_t* source, uint32_t length) {
    // Parameter pieces have a 16-bit address in bytes 2 and 3, the count in byte 4 and data from
    // byte 5, each confirmed by a 1-byte status.
    return Pieces(length, [&](uint32_t at, uint32_t n) {
        HidOutReport r = Request(ocmd::kWriteParam);
        PutA16(r, 2, address + at);
        r[4] = static_cast<uint8_t>(n);
        std::memcpy(&r[5], source + at, n);
        return Write(r) && StatusOk(1);
    });
}

bool COtpUsbPack::WriteBlock(uint16_t offset, std::span<const uint8_t, kWriteBlockBytes> source,
                             uint32_t length, uint32_t) {
    // Capping length at kWriteBlockBytes keeps WriteParam's reads of source inside the span; the
    // timeout argument is not used.
    return WriteParam(offset, source.data(), std::min<uint32_t>(length, kWriteBlockBytes));
}

bool COtpUsbPack::ReadFlash(uint32_t address, uint8_t* destination, uint32_t length, uint32_t) {
    return Pieces(length, [&](uint32_t at, uint32_t n) {
        HidOutReport r = Request(ocmd::kReadStorage);
        PutA24(r, 2, (address + at) & 0xFFFFFF);
        r[5] = static_cast<uint8_t>(n);
        // There is no status step: the reply to each request is read straight into destination at
        // the piece's offset.
        return Write(r) && link_.HidRead(destination + at, n, kReadMs);
    });
}

bool COtpUsbPack::ReadCode(uint32_t addressLow, uint32_t, uint8_t* destination, uint32_t length,
                           uint32_t) {
    return Pieces(length, [&](uint32_t at, uint32_t n) {
        HidOutReport r = Request(ocmd::kReadCode);
        // Only addressLow is used, and it is not masked, so PutA24 keeps just its low 24 bits.
        PutA24(r, 2, addressLow + at);
        r[5] = static_cast<uint8_t>(n);
        // The instrument takes longer to answer the final short piece.
        const uint32_t wait = n < ocmd::kChunk ? kLastCodeMs : kReadMs;
        return Write(r) && link_.HidRead(destination + at, n, wait);
    });
}

bool COtpUsbPack::ReadData(uint32_t address, uint8_t* destination, uint32_t length, uint32_t) {
    return Pieces(length, [&](uint32_t at, uint32_t n) {
        HidOutReport r = Request(ocmd::kReadData);
        PutA24(r, 2, address + at);
        r[5] = static_cast<uint8_t>(n);
        // Each piece needs a 1-byte status before its data is read; COtpMtpUsbPack::ReadData drops
        // this status step.
        return Write(r) && StatusOk(1) && link_.HidRead(destination + at, n, kReadMs);
    });
}

bool COtpUsbPack::ReadParam(uint16_t address, uint8_t* destination, uint32_t length) {
    return Pieces(length, [&](uint32_t at, uint32_t n) {
        HidOutReport r = Request(ocmd::kReadParam);
        PutA16(r, 2, address + at);
        r[4] = static_cast<uint8_t>(n);
        return Write(r) && link_.HidRead(destination + at, n, kReadMs);
    });
}

bool COtpUsbPack::ReadBlock(uint16_t offset, HidReport& reply) {
    reply.fill(0);
    // Clears the whole reply, then fills its first kChunk bytes from the parameter area at offset.
    return ReadParam(offset, reply.data(), ocmd::kChunk);
}

bool COtpUsbPack::OtherCmd(uint8_t command, const HidReport& buffer) {
    HidOutReport r = Request(command);
    // The first 60 bytes of buffer follow the command, in bytes 2 to 61.
    std::memcpy(&r[2], buffer.data(), 60);
    return Write(r);
}

uint8_t COtpUsbPack::GetStatus() {
    HidOutReport r = Request(ocmd::kStatus);
    r[2] = 0x02;
    uint8_t reply[2] = {};
    if (!Write(r) || !ReadStatus(reply, 2, ocmd::kStatusTries)) return 0;
    // Returns reply[1] only when the write and the status read succeed and reply[0] is kStatusOk.
    // Every failure returns 0, which looks the same as a status byte of 0.
    return reply[0] == ocmd::kStatusOk ? reply[1] : 0;
}

bool COtpUsbPack::PowerOn(std::span<const uint8_t, 5> parameters) {
    HidOutReport r = Request(ocmd::kPowerOn);
    // The five parameters fill bytes 2 to 6.
    std::copy(parameters.begin(), parameters.end(), r.begin() + 2);
    return Write(r) && StatusOk(1);
}

bool COtpUsbPack::PowerOff() { return Write(Request(ocmd::kPowerOff)) && StatusOk(1); }

bool COtpUsbPack::SendCommand(uint8_t command) { return Write(Request(command)); }

bool COtpUsbPack::SendRaw(const uint8_t* bytes, uint32_t length) {
    if (length > ocmd::kRawMax) return false;
    HidOutReport r{};
    // The bytes start at byte 1 with no command code added, so the caller supplies the command
    // byte itself; byte 0 stays zero.
    std::memcpy(&r[1], bytes, length);
    return Write(r);
}

bool COtpUsbPack::SendFeature(std::span<const uint8_t, 32> feature) {
    HidOutReport r = Request(ocmd::kFeature);
    // The 32 feature bytes fill bytes 2 to 33, after the kFeature code.
    std::copy(feature.begin(), feature.end(), r.begin() + 2);
    return Write(r) && StatusOk(1);
}

COtpMtpUsbPack::COtpMtpUsbPack(CDeviceLink& link) : COtpUsbPack(link) {}

bool COtpMtpUsbPack::ReadData(uint32_t address, uint8_t* destination, uint32_t length,
                              uint32_t timeoutMs) {
    return Pieces(length, [&](uint32_t at, uint32_t n) {
        HidOutReport r = Request(ocmd::kReadData);
        PutA24(r, 2, address + at);
        r[5] = static_cast<uint8_t>(n);
        // Unlike the base ReadData, no status read sits between the request and the data, and the
        // caller's timeoutMs is used for every piece.
        return Write(r) && link_.HidRead(destination + at, n, timeoutMs);
    });
}

bool COtpMtpUsbPack::PowerOnEx(std::span<const uint8_t, 5> parameters, uint8_t chipId,
                               uint8_t model) {
    HidOutReport r = Request(ocmd::kPowerOn);
    std::copy(parameters.begin(), parameters.end(), r.begin() + 2);
    // chipId and model follow the five parameters, in bytes 7 and 8.
    r[7] = chipId;
    r[8] = model;
    return Write(r) && StatusOk(1);
}

}  // namespace qk
