/*
 * Simulates a chip boot loader with RAM, flash and OTP areas that parses two kinds of frame from a
 * byte stream: header frames beginning with kHeaderStart and fixed-size checksum requests
 * beginning 0x55. Feed buffers partial input and hands each candidate frame to TakeFrame, which
 * checks it and dispatches through Execute to Write, Erase or Read, and Answer builds the reply. A
 * connect command must come before the others, and the checksum request answers only after the run
 * command has found code in RAM. SaveState and LoadState keep flash and OTP but not RAM.
 */
#include "sim/rsicv_boot_loader.h"

#include <algorithm>
#include <array>

#include "formats/crc16.h"
#include "sim/state_codec.h"

namespace qk {
namespace {

constexpr std::array<uint8_t, 5> kHeaderStart = {0xD4, 0xC3, 0xB2, 0xA1, 0xEE};
// A header is 12 bytes: the command at byte 5, options at 6 and 7, the length as little-endian at
// 8-9 and the 16-bit byte sum of the first ten bytes at 10-11.
constexpr size_t kHeader = 12;
constexpr size_t kMaxData = 1024;
// The length counts a 4-byte payload sum plus the data; the longest data is a 4-byte address plus
// 1024 bytes, 1028.
constexpr size_t kLongestPayload = 4 + kMaxData;
constexpr size_t kCrcRequest = 15;
constexpr size_t kCrcAnswer = 22;
// Version 1 held the whole flash and OTP areas; version 2 leaves out their blank pages.
constexpr uint8_t kStateVersion = 2;
// The only payload command 6 accepts.
constexpr std::array<uint8_t, 10> kQuery = {0x11, 0x11, 0x00, 0x41, 0x05,
                                            0x00, 0x0D, 0xFF, 0x00, 0x00};

uint32_t Le32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) |
           (uint32_t{p[3]} << 24);
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void PutLe16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// A 32-bit byte sum; headers store only its low 16 bits.
uint32_t Sum(std::span<const uint8_t> bytes) {
    uint32_t sum = 0;
    for (uint8_t b : bytes) sum += b;
    return sum;
}
uint8_t Xor(std::span<const uint8_t> bytes) {
    uint8_t x = 0;
    for (uint8_t b : bytes) x ^= b;
    return x;
}

}  // namespace

CSimRsicvChip::CSimRsicvChip(SimRsicvModel model)
    : model_(model),
      ram_(model.ramSize, 0xFF),
      flash_(model.flashSize, 0xFF),
      otp_(model.otpSize, 0xFF) {
    // The region numbers 0, 1 and 2 are what Write options and the checksum selector name; Find
    // searches in this order.
    areas_ = {{&ram_, model_.ramBase, 0}, {&flash_, model_.flashBase, 1}, {&otp_, model_.otpBase, 2}};
    SetCpId(model_.cpId);
}

void CSimRsicvChip::SetCpId(uint8_t id) {
    model_.cpId = id;
    // The ID goes into OTP only when its address lies inside that area; otherwise only the model
    // keeps it.
    if (model_.cpIdAddress >= model_.otpBase && model_.cpIdAddress - model_.otpBase < otp_.size()) {
        otp_[model_.cpIdAddress - model_.otpBase] = id;
    }
}

void CSimRsicvChip::Reset() {
    // Drops a buffered partial frame and the connection and write sequence; memory keeps its
    // contents.
    pending_.clear();
    connected_ = false;
    running_ = false;
    writing_ = false;
}

const CSimRsicvChip::Area* CSimRsicvChip::Find(uint32_t address, uint32_t count) const {
    for (const Area& area : areas_) {
        if (address >= area.base &&
            uint64_t{address} + count <= uint64_t{area.base} + area.bytes->size()) {
            return &area;
        }
    }
    return nullptr;
}

bool CSimRsicvChip::Peek(uint32_t address, uint8_t* out, uint32_t count) const {
    const Area* area = Find(address, count);
    if (area == nullptr) return false;
    std::copy_n(area->bytes->begin() + (address - area->base), count, out);
    return true;
}

uint8_t CSimRsicvChip::CpuByte(const Area& area, uint32_t address) const {
    const uint8_t stored = (*area.bytes)[address - area.base];
    // Only flash is scrambled as the CPU sees it: each byte is XORed with one byte of decryptWord
    // picked by its offset modulo 4, so offset 6 uses bits 16-23.
    if (area.region != 1) return stored;
    return static_cast<uint8_t>(stored ^ (model_.decryptWord >> (8 * ((address - area.base) % 4))));
}

CSimRsicvChip::Answers CSimRsicvChip::Feed(std::span<const uint8_t> bytes) {
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    Answers answers;
    size_t at = 0;
    while (at < pending_.size()) {
        const uint8_t first = pending_[at];
        // Bytes that cannot begin either frame are skipped one at a time.
        if (first != 0xD4 && first != 0x55) {
            ++at;
            continue;
        }
        const size_t used = TakeFrame(std::span(pending_).subspan(at), answers);
        // 0 means the frame is not complete yet; it stays buffered from `at` on.
        if (used == 0) break;
        at += used;
    }
    // Only consumed bytes are dropped; the rest waits for the next Feed.
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
    return answers;
}

size_t CSimRsicvChip::TakeFrame(std::span<const uint8_t> bytes, Answers& answers) {
    if (bytes.empty()) return 0;
    if (bytes[0] == 0x55) {
        if (bytes.size() < kCrcRequest) return 0;
        static constexpr std::array<uint8_t, 5> kStart = {0x55, 0xAA, 0x0B, 0x23, 0x10};
        // A wrong start consumes one byte, so parsing resynchronises on the next candidate.
        if (!std::equal(kStart.begin(), kStart.end(), bytes.begin())) return 1;
        // A request whose XOR over bytes 2-13 does not match is consumed with no answer.
        if (Xor(bytes.subspan(2, 12)) != bytes[14]) return kCrcRequest;
        commands_.push_back(0x23);
        answers.push_back(Checksum(bytes.first(kCrcRequest)));
        return kCrcRequest;
    }
    // Only the bytes already here are compared, so a partial start waits for more instead of being
    // skipped.
    const size_t known = std::min(bytes.size(), kHeaderStart.size());
    if (!std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(known),
                    kHeaderStart.begin())) {
        return 1;
    }
    if (bytes.size() < kHeader) return 0;
    const auto header = bytes.first(kHeader);
    // A bad header sum is answered and only the header is consumed; any payload behind it is then
    // skipped as stray bytes.
    if (Le16(header.data() + 10) != static_cast<uint16_t>(Sum(header.first(10)))) {
        answers.push_back(Answer(header, simrv::kBadHeader));
        return kHeader;
    }
    const uint16_t length = Le16(header.data() + 8);
    // Length 0 means no payload; otherwise it must exceed 4, so length 8 carries the 4-byte sum
    // and 4 data bytes.
    if (length != 0 && (length <= 4 || length - 4u > kLongestPayload)) {
        answers.push_back(Answer(header, simrv::kBadLength));
        return kHeader;
    }
    const size_t total = kHeader + length;
    if (bytes.size() < total) return 0;
    std::span<const uint8_t> payload;
    if (length != 0) {
        payload = bytes.subspan(kHeader + 4, length - 4u);
        // The 32-bit sum of the data sits in the four bytes after the header.
        if (Le32(bytes.data() + kHeader) != Sum(payload)) {
            answers.push_back(Answer(header, simrv::kBadPayloadSum));
            return total;
        }
    }
    commands_.push_back(header[5]);
    std::vector<uint8_t> data;
    const uint8_t status = Execute(header, payload, data);
    answers.push_back(Answer(header, status, data));
    return total;
}

// Sizes a frame by the same rules as TakeFrame without executing or answering it: 0 when
// incomplete, 1 to skip a byte, otherwise the bytes the frame takes.
size_t CSimRsicvChip::FrameSize(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return 0;
    if (bytes[0] == 0x55) {
        static constexpr std::array<uint8_t, 5> kStart = {0x55, 0xAA, 0x0B, 0x23, 0x10};
        if (bytes.size() < kCrcRequest) return 0;
        return std::equal(kStart.begin(), kStart.end(), bytes.begin()) ? kCrcRequest : 1;
    }
    const size_t known = std::min(bytes.size(), kHeaderStart.size());
    if (!std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(known),
                    kHeaderStart.begin())) {
        return 1;
    }
    if (bytes.size() < kHeader) return 0;
    const uint16_t length = Le16(bytes.data() + 8);
    if (Le16(bytes.data() + 10) != static_cast<uint16_t>(Sum(bytes.first(10))) ||
        (length != 0 && (length <= 4 || length - 4u > kLongestPayload))) {
        return kHeader;
    }
    return bytes.size() < kHeader + length ? 0 : kHeader + length;
}

std::vector<uint8_t> CSimRsicvChip::Answer(std::span<const uint8_t> request, uint8_t status,
                                           std::span<const uint8_t> data) const {
    std::vector<uint8_t> out(kHeader, 0);
    std::copy(kHeaderStart.begin(), kHeaderStart.end(), out.begin());
    out[5] = status;
    // The request's option bytes are echoed in the answer.
    out[6] = request[6];
    out[7] = request[7];
    // The length field is 0 without data, otherwise the data size plus the 4-byte sum.
    PutLe16(out.data() + 8, data.empty() ? 0 : static_cast<uint32_t>(data.size() + 4));
    PutLe16(out.data() + 10, Sum(std::span(out).first(10)));
    if (!data.empty()) {
        out.resize(kHeader + 4);
        PutLe32(out.data() + kHeader, Sum(data));
        out.insert(out.end(), data.begin(), data.end());
    }
    return out;
}

std::vector<uint8_t> CSimRsicvChip::FailedAnswer(std::span<const uint8_t> answer) const {
    // A checksum answer is turned into a failure by setting the status, clearing the CRC and
    // recomputing the trailing XOR.
    if (!answer.empty() && answer[0] == 0x55 && answer.size() >= kCrcAnswer) {
        std::vector<uint8_t> out(answer.begin(), answer.begin() + kCrcAnswer);
        out[5] = simrv::kBadPayloadSum;
        PutLe16(out.data() + 19, 0);
        out[21] = Xor(std::span(out).subspan(2, 19));
        return out;
    }
    // An answer too short to hold a header is returned unchanged.
    if (answer.size() < kHeader) return {answer.begin(), answer.end()};
    return Answer(answer.first(kHeader), simrv::kBadPayloadSum);
}

void CSimRsicvChip::CorruptAnswer(std::span<uint8_t> answer) {
    // Flips the status byte, or for a checksum answer the CRC's low byte, or for a frame with data
    // its first data byte.
    size_t at = 5;
    if (!answer.empty() && answer[0] == 0x55) {
        at = 19;
    } else if (answer.size() > kHeader && Le16(answer.data() + 8) != 0) {
        at = kHeader + 4;
    }
    if (at < answer.size()) answer[at] = static_cast<uint8_t>(~answer[at]);
}

uint8_t CSimRsicvChip::Execute(std::span<const uint8_t> header, std::span<const uint8_t> payload,
                               std::vector<uint8_t>& data) {
    const uint8_t command = header[5];
    // Connect takes no payload and ends any write sequence in progress.
    if (command == 0) {
        if (!payload.empty()) return simrv::kBadLength;
        connected_ = true;
        writing_ = false;
        return simrv::kOk;
    }
    if (!connected_) return simrv::kNotConnected;
    switch (command) {
        case 1:
            return Write(header, payload);
        case 3:
            return Erase(payload);
        case 4: {
            if (payload.size() != 4) return simrv::kBadLength;
            const uint32_t address = Le32(payload.data());
            const Area* area = Find(address, 4);
            if (area == nullptr) return simrv::kBadAddress;
            // Only a program in RAM is run (the checksum program); nothing runs from the rest.
            std::array<uint8_t, 4> word{};
            Peek(address, word.data(), 4);
            running_ = area->region == 0 && Le32(word.data()) != 0xFFFFFFFF;
            return simrv::kOk;
        }
        case 5:
            return Read(header, payload, data);
        case 6:
            if (!std::equal(payload.begin(), payload.end(), kQuery.begin(), kQuery.end())) {
                return simrv::kBadLength;
            }
            return simrv::kOk;
        default:
            return simrv::kUnknownCommand;
    }
}

uint8_t CSimRsicvChip::Write(std::span<const uint8_t> header, std::span<const uint8_t> payload) {
    const uint8_t option = header[7];
    // An option of 4 or more marks the first write of a sequence, which carries its address;
    // option 5, for example, starts a flash write.
    const bool first = option >= 4;
    const uint8_t region = static_cast<uint8_t>(first ? option - 4 : option);
    if (header[6] != 0 || region > 2) return simrv::kBadOption;
    uint32_t address = writeNext_;
    std::span<const uint8_t> data = payload;
    if (first) {
        if (payload.size() < 4) return simrv::kBadLength;
        address = Le32(payload.data());
        data = payload.subspan(4);
    } else if (!writing_ || region != writeRegion_) {
        return simrv::kBadAddress;
    }
    if (data.empty() || data.size() > kMaxData) return simrv::kBadLength;
    const Area* area = Find(address, static_cast<uint32_t>(data.size()));
    // The whole range must lie in the region the option names.
    if (area == nullptr || area->region != region) return simrv::kBadAddress;
    uint8_t* cells = area->bytes->data() + (address - area->base);
    // Every OTP target cell must still be blank.
    if (region == 2 && std::any_of(cells, cells + data.size(), [](uint8_t b) { return b != 0xFF; })) {
        return simrv::kOtpWritten;
    }
    for (size_t i = 0; i < data.size(); ++i) {
        // RAM is overwritten; flash and OTP cells can only lose bits.
        cells[i] = region == 0 ? data[i] : static_cast<uint8_t>(cells[i] & data[i]);
    }
    writing_ = true;
    writeRegion_ = region;
    // A first write of 256 bytes at 0x100 makes the next continuation start at 0x200.
    writeNext_ = address + static_cast<uint32_t>(data.size());
    return simrv::kOk;
}

uint8_t CSimRsicvChip::Erase(std::span<const uint8_t> payload) {
    if (payload.size() != 8) return simrv::kBadLength;
    const uint32_t address = Le32(payload.data());
    const uint32_t count = Le32(payload.data() + 4);
    const uint64_t span = uint64_t{count} * model_.eraseBlock;
    // The range is counted in eraseBlock units from flashBase; with eraseBlock 512, count 2 at
    // flashBase + 1024 clears flash bytes 1024 to 2047.
    if (count == 0 || address < model_.flashBase || (address - model_.flashBase) % model_.eraseBlock != 0 ||
        address - model_.flashBase + span > flash_.size()) {
        return simrv::kBadAddress;
    }
    std::fill_n(flash_.begin() + (address - model_.flashBase), span, 0xFF);
    return simrv::kOk;
}

uint8_t CSimRsicvChip::Read(std::span<const uint8_t> header, std::span<const uint8_t> payload,
                            std::vector<uint8_t>& data) const {
    // Reads accept exactly one option pair.
    if (header[6] != 0x10 || header[7] != 0x00) return simrv::kBadOption;
    if (payload.size() != 8) return simrv::kBadLength;
    const uint32_t address = Le32(payload.data());
    // The count is in 32-bit words, so 0x10 reads 64 bytes; the last two payload bytes are not
    // used.
    const uint32_t count = uint32_t{Le16(payload.data() + 4)} * 4;
    if (count == 0) return simrv::kBadLength;
    if (Find(address, count) == nullptr) return simrv::kBadAddress;
    data.resize(count);
    Peek(address, data.data(), count);
    return simrv::kOk;
}

std::vector<uint8_t> CSimRsicvChip::Checksum(std::span<const uint8_t> request) {
    std::vector<uint8_t> out(kCrcAnswer, 0);
    out[0] = 0x55;
    out[1] = 0xAA;
    out[2] = 0x12;
    out[3] = 0xA3;
    out[4] = 0x10;
    // Request bytes 5-13 (selector, address, length) are echoed at answer bytes 6-14.
    std::copy_n(request.begin() + 5, 9, out.begin() + 6);
    const uint8_t selector = request[5];
    const uint32_t address = Le32(request.data() + 6);
    const uint32_t length = Le32(request.data() + 10);
    // A zero length finds no area and is answered as a bad address.
    const Area* area = length == 0 ? nullptr : Find(address, length);
    // Selector 3 covers only OTP; selector 2 covers RAM or flash.
    const bool selectorFits =
        area != nullptr && ((selector == 3 && area->region == 2) ||
                            (selector == 2 && area->region != 2));
    if (!running_) {
        out[5] = simrv::kNotRunning;
    } else if (!selectorFits) {
        out[5] = simrv::kBadAddress;
    } else {
        uint16_t crc = 0;
        // CRC-16/XMODEM is taken byte by byte over the CPU's view, so flash is summed decrypted.
        for (uint32_t i = 0; i < length; ++i) {
            const uint8_t byte = CpuByte(*area, address + i);
            crc = Crc16Xmodem(&byte, 1, crc);
        }
        PutLe16(out.data() + 19, crc);
    }
    // The trailing byte is the XOR of bytes 2-20.
    out[21] = Xor(std::span(out).subspan(2, 19));
    return out;
}

std::vector<uint8_t> CSimRsicvChip::SaveState() const {
    StateWriter out;
    out.U8(kStateVersion);
    out.Area(flash_, 0xFF);
    out.Area(otp_, 0xFF);
    return out.Take();
}

bool CSimRsicvChip::Decode(std::span<const uint8_t> state, StateArea& flash, StateArea& otp) const {
    StateReader in(state);
    uint8_t version = 0;
    // Versions 1 and 2 are read, each in its own area format.
    if (!in.U8(version) || version < 1 || version > kStateVersion) return false;
    const auto format = static_cast<StateFormat>(version);
    // The areas must match this model's sizes and nothing may follow them.
    return in.Area(flash, format) && in.Area(otp, format) && in.AtEnd() &&
           flash.size == flash_.size() && otp.size == otp_.size();
}

bool CSimRsicvChip::CheckState(std::span<const uint8_t> state) const {
    StateArea flash;
    StateArea otp;
    // An empty state is accepted, and LoadState then leaves memory as it is.
    return state.empty() || Decode(state, flash, otp);
}

bool CSimRsicvChip::LoadState(std::span<const uint8_t> state) {
    if (state.empty()) return true;
    StateArea flash;
    StateArea otp;
    if (!Decode(state, flash, otp)) return false;
    flash.CopyTo(flash_);
    otp.CopyTo(otp_);
    return true;
}

}  // namespace qk
