/*
 * Talks to a RISC-V chip over one of two paths chosen by serial_: HID reports to an instrument, or
 * a serial port opened on comDevice_. Instrument packets (storage and config writes, storage
 * reads, ISP control, baud and stop) go in single reports, and the storage ones are refused on the
 * serial path. Chip commands go as frames that SendFrame builds in the shared header_, whose
 * command and option bytes are set by each call and carried into later frames until overwritten.
 * Answers come back through ReadAnswer or, for reads, in several pieces whose header, length and
 * sum are checked. ChipQuery sets the two bytes every later ChipRead repeats.
 */
#include "riscv/rsicv_usb_pack.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

#include "burner/wait_bound.h"

namespace qk {

using namespace rvframe;

namespace {

// HID connects try up to 20 rounds, serial ones in ChipConnectAt up to 80; either loop also ends
// early once the shared wait bound is spent.
constexpr int kConnectAttempts = 20;
constexpr int kSerialConnectAttempts = 80;
// Serial ChipConnect sends up to 50 connect frames 5 ms apart, stopping at the first ready answer.
constexpr int kSerialConnectFrames = 50;
constexpr uint32_t kSerialFramePauseMs = 5;
constexpr uint32_t kRetryPauseMs = 100;
// The whole answer header: the connect answer's byte 11 says whether the chip is ready.
constexpr size_t kConnectSerialAnswer = kHeaderSize;
constexpr size_t kEraseSerialAnswer = 6;
constexpr size_t kPlainSerialAnswer = 12;
// A read answer starts with the frame header and the payload sum; the read bytes follow at this
// offset.
constexpr size_t kReadAnswerHeader = kHeaderSize + kPayloadSumSize;
constexpr int kReadFirstAttempts = 10;
constexpr int kCrcReadAttempts = 20;
// Sent as raw text on the serial port, with no report around it.
constexpr std::string_view kOnLine = "OnLine";

}  // namespace

// The magic is written once here, and ConnectAttempt writes it again before each connect frame.
CRsicvUsbPack::CRsicvUsbPack(CDeviceLink& link) : CArmUsbPack(link) { PutMagic(header_); }

void CRsicvUsbPack::Pause(uint32_t ms) const {
    // A wait hook, when set, replaces the real sleep, so every pause here goes through it.
    if (wait_) {
        wait_(ms);
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

bool CRsicvUsbPack::OpenCom(uint32_t baud) {
    // Any open port is closed first, so a reopen at another baud starts fresh; with no device name
    // it stays closed and gives false.
    com_.Close();
    return !comDevice_.empty() && com_.Open(comDevice_, baud);
}

bool CRsicvUsbPack::EnsureCom() { return com_.IsOpen() || OpenCom(baud_); }

bool CRsicvUsbPack::SerialPacket(const HidReport& payload) {
    // The whole report is written, unused trailing zero bytes included, and only a complete write
    // counts.
    return com_.Write(payload.data(), static_cast<uint32_t>(payload.size())) == payload.size();
}

// ---------------------------------------------------------------------------------------------
// Instrument packets.

bool CRsicvUsbPack::StoragePacket(uint8_t code, uint32_t address, const uint8_t* source,
                                  uint32_t length) {
    // HID path only: the serial line carries no instrument storage packets. A length above
    // kWriteBytes would not fit the packet's count byte and data area.
    if (serial_ || length > rvpkt::kWriteBytes || (source == nullptr && length != 0)) return false;
    HidReport payload{};
    payload[0] = code;
    for (size_t i = 0; i < 4; ++i) {
        // The address goes most significant byte first: 0x12345678 becomes 12 34 56 78.
        payload[rvpkt::kAddress + i] = static_cast<uint8_t>(address >> (24 - 8 * i));
    }
    payload[rvpkt::kCount] = static_cast<uint8_t>(length);
    if (length != 0) std::memcpy(payload.data() + rvpkt::kData, source, length);
    return CommandOk(payload, kStorageMs);
}

bool CRsicvUsbPack::EraseFlash(uint32_t /*word*/, uint8_t /*byte*/) {
    // The word and byte are not used: the erase packet carries only its code.
    if (serial_) return false;
    HidReport payload{};
    payload[0] = rvpkt::kStorageErase;
    return CommandOk(payload, kStorageMs);
}

bool CRsicvUsbPack::WriteFlash(uint32_t address, const uint8_t* source, uint32_t length,
                               uint32_t /*timeoutMs*/) {
    return StoragePacket(rvpkt::kStorageWrite, address, source, length);
}

bool CRsicvUsbPack::WriteConfig(uint32_t offset, const uint8_t* source, uint32_t length) {
    return StoragePacket(rvpkt::kConfigWrite, offset, source, length);
}

bool CRsicvUsbPack::WriteBlock(uint16_t offset, std::span<const uint8_t, kWriteBlockBytes> source,
                               uint32_t length, uint32_t /*timeoutMs*/) {
    // The length is cut to the span's size so the copy never reads past source.
    return WriteConfig(offset, source.data(), std::min<uint32_t>(length, kWriteBlockBytes));
}

bool CRsicvUsbPack::StorageRead(uint32_t address, uint32_t length, HidReport& reply) {
    HidReport payload{};
    payload[0] = rvpkt::kStorageRead;
    for (size_t i = 0; i < 4; ++i) {
        payload[rvpkt::kAddress + i] = static_cast<uint8_t>(address >> (24 - 8 * i));
    }
    payload[rvpkt::kCount] = static_cast<uint8_t>(length);
    // Nothing here checks the answer's contents; ReadFlash compares two of them.
    return SendReport(payload, kStorageMs) && ReceiveReport(reply, kStorageMs);
}

bool CRsicvUsbPack::ReadFlash(uint32_t address, uint8_t* destination, uint32_t length,
                              uint32_t /*timeoutMs*/) {
    if (serial_ || length > rvpkt::kReadBytes || destination == nullptr) return false;
    // The answer is the stored bytes alone, with no sum to check them by, and what is read here
    // is written back after the next erase (the download counters): a read counts only when a
    // second read of the same bytes agrees.
    HidReport first{};
    HidReport second{};
    if (!StorageRead(address, length, first) || !StorageRead(address, length, second) ||
        !std::equal(first.begin(), first.begin() + length, second.begin())) {
        return false;
    }
    std::copy_n(first.begin(), length, destination);
    return true;
}

bool CRsicvUsbPack::OnLine() {
    if (!serial_) return CUsbPackage::OnLine();
    uint8_t status = 0;
    // On the serial port the chip must answer the text with exactly one byte equal to kStatusOk.
    return com_.Write(reinterpret_cast<const uint8_t*>(kOnLine.data()),
                      static_cast<uint32_t>(kOnLine.size())) == kOnLine.size() &&
           com_.Read(&status, 1) == 1 && status == kStatusOk;
}

bool CRsicvUsbPack::OffLine() {
    if (!serial_) return CUsbPackage::OffLine();
    // The write's result is ignored and the serial path always reports false.
    SerialPacket(AsciiPayload("OffLine"));
    return false;
}

bool CRsicvUsbPack::ReadStatus() {
    HidReport reply{};
    return ReceiveReport(reply, kStatusMs) && reply[0] == kStatusOk;
}

bool CRsicvUsbPack::IspControl(uint8_t n) {
    HidReport payload{};
    payload[0] = rvpkt::kIspControl;
    payload[1] = n;
    // On the serial port the packet goes unanswered, so success means only that it was written.
    if (serial_) return SerialPacket(payload);
    return SendReport(payload, kStatusMs) && ReadStatus();
}

bool CRsicvUsbPack::SetUartBaud(uint32_t baud, uint8_t flag) {
    HidReport payload{};
    // Flag 1 picks the flagged baud command, any other value the plain one; the baud goes
    // little-endian from byte 1.
    payload[0] = flag == 1 ? rvpkt::kBaudWithFlag : rvpkt::kBaudPlain;
    PutLe32(payload.data() + 1, baud);
    // On the serial port the packet is taken without an answer.
    if (serial_) {
        SerialPacket(payload);
    } else if (!SendReport(payload, kStatusMs) || !ReadStatus()) {
        return false;
    }
    // Recorded once the packet went out and, on HID, was acknowledged; on the serial path this is
    // always reached.
    uartMode_ = flag;
    return true;
}

bool CRsicvUsbPack::StopCmd() {
    const HidReport payload = AsciiPayload(rvpkt::kStop);
    if (serial_) {
        SerialPacket(payload);
    } else if (!SendReport(payload, kStatusMs) || !ReadStatus()) {
        return false;
    }
    // The UART mode is taken as cleared after a stop.
    uartMode_ = 0;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Frames.

bool CRsicvUsbPack::SendPiece(std::span<const uint8_t> bytes) {
    if (serial_) {
        return com_.Write(bytes.data(), static_cast<uint32_t>(bytes.size())) == bytes.size();
    }
    HidReport payload{};
    std::copy(bytes.begin(), bytes.end(), payload.begin());
    // The piece length goes in its own report byte, recording how many leading bytes carry the
    // piece.
    payload[rvpkt::kPieceCount] = static_cast<uint8_t>(bytes.size());
    return SendReport(payload, kStatusMs);
}

bool CRsicvUsbPack::SerialRead(uint8_t* out, size_t count, int attempts) {
    size_t got = 0;
    // Each Read may return fewer bytes than asked, and the loop keeps filling the rest: 12 bytes
    // arriving as 5 and then 7 take two attempts. A closed port ends it at once.
    for (int i = 0; i < attempts && got < count && com_.IsOpen(); ++i) {
        got += com_.Read(out + got, static_cast<uint32_t>(count - got));
    }
    return got == count;
}

bool CRsicvUsbPack::ReadAnswer(HidReport& answer, size_t serialCount, uint32_t hidMs) {
    // Cleared first so a short answer leaves zeros, not bytes of an earlier one. A serial answer
    // must arrive in one read of exactly serialCount bytes.
    answer.fill(0);
    if (serial_) return SerialRead(answer.data(), serialCount, 1);
    return ReceiveReport(answer, hidMs);
}

bool CRsicvUsbPack::SendFrame(uint8_t command, std::span<const uint8_t> lead,
                              std::span<const uint8_t> data) {
    const size_t payload = lead.size() + data.size();
    // header_ is shared: option bytes the caller set before this call go out unchanged, and Seal
    // is given the payload length.
    header_[kCommand] = command;
    Seal(header_, payload);
    std::vector<uint8_t> first(header_.begin(), header_.end());
    // With a payload the first piece is the header, a four-byte little-endian sum of lead and
    // data, then the lead; with none it is the header alone.
    if (payload != 0) {
        first.resize(kHeaderSize + kPayloadSumSize);
        PutLe32(first.data() + kHeaderSize, ByteSum(lead) + ByteSum(data));
        first.insert(first.end(), lead.begin(), lead.end());
    }
    // The first piece must fit kPieceMax; data follows in kDataPiece chunks with the last one
    // shorter, so data of two and a half chunks goes as three pieces.
    if (first.size() > rvpkt::kPieceMax || !SendPiece(first)) return false;
    for (size_t at = 0; at < data.size(); at += kDataPiece) {
        if (!SendPiece(data.subspan(at, std::min<size_t>(kDataPiece, data.size() - at)))) {
            return false;
        }
    }
    return true;
}

bool CRsicvUsbPack::ConnectAttempt(bool& ready) {
    PutMagic(header_);
    HidReport answer{};
    const bool good = SendFrame(kConnect, {}, {}) &&
                      ReadAnswer(answer, kConnectSerialAnswer, kConnectMs) && AnswerGood(answer);
    // ready needs a good answer whose ready byte holds kConnectReadyValue; a good answer without
    // it returns true with ready false.
    ready = good && answer[kConnectReady] == kConnectReadyValue;
    return good;
}

// A connect is one whole wait (wait_bound.h): a silent instrument ends it long before 20 rounds
// of up to eleven seconds each are used up.
bool CRsicvUsbPack::ChipConnect() {
    if (serial_ && !EnsureCom()) return false;
    // One bound covers every round below, so all retries together stay within the link's wait
    // limit.
    CWaitBound bound(link_.Waits());
    OnLine();
    IspControl(0);
    IspControl(1);
    bool ready = false;
    if (serial_) {
        // A silent line does not fail the connect: the query that follows tells. A chip that
        // says it is ready needs no more frames.
        for (int i = 0; i < kSerialConnectFrames && !ready; ++i) {
            ConnectAttempt(ready);
            Pause(kSerialFramePauseMs);
        }
        // With the port open, the serial connect reports true whether or not the chip said ready.
        return true;
    }
    bool good = false;
    for (int i = 0; i < kConnectAttempts && bound.Next(); ++i) {
        OnLine();
        // A round whose baud setting fails is skipped but still counts against the 20 rounds and
        // the bound.
        if (!SetUartBaud(kDefaultBaud, 1)) continue;
        good = ConnectAttempt(ready);
        if (ready) return true;
        OnLine();
        IspControl(0);
        IspControl(1);
        Pause(kRetryPauseMs);
    }
    // After the last round this tells whether that round got a good answer, even if the chip never
    // said ready.
    return good;
}

bool CRsicvUsbPack::ChipConnectAt(uint32_t baud, bool onLineFirst) {
    if (serial_ && !EnsureCom()) return false;
    CWaitBound bound(link_.Waits());
    if (onLineFirst) OnLine();
    const int attempts = serial_ ? kSerialConnectAttempts : kConnectAttempts;
    bool good = false;
    bool ready = false;
    for (int i = 0; i < attempts && bound.Next(); ++i) {
        OnLine();
        if (!SetUartBaud(baud, 1)) continue;
        good = ConnectAttempt(ready);
        if (ready) return true;
        OnLine();
        // Serial rounds follow one another with no pause.
        if (!serial_) Pause(kRetryPauseMs);
    }
    return good;
}

// The fast connect skips the initial OnLine.
bool CRsicvUsbPack::ChipConnectFast() { return ChipConnectAt(kFastBaud, false); }

bool CRsicvUsbPack::ChipQuery() {
    HidReport answer{};
    const bool sent = SendFrame(kQuery, kQueryPayload, {});
    // From now on a read repeats the query's bytes 6 and 7.
    queryTail_ = {kQueryPayload[6], kQueryPayload[7]};
    return sent && ReadAnswer(answer, kPlainSerialAnswer, kQueryMs) && AnswerGood(answer);
}

bool CRsicvUsbPack::ChipWrite(uint32_t address, const uint8_t* data, uint32_t count, bool first,
                              uint8_t region) {
    if (data == nullptr || count == 0) return false;
    header_[kOption6] = 0;
    // The region code plus kFirstBlock marks the first frame of a run; only that frame carries the
    // address lead, and later frames continue after it.
    header_[kOption7] = static_cast<uint8_t>(region + (first ? kFirstBlock : 0));
    std::array<uint8_t, 4> lead{};
    PutLe32(lead.data(), address);
    if (!SendFrame(kWrite, first ? std::span<const uint8_t>(lead) : std::span<const uint8_t>(),
                   std::span(data, count))) {
        return false;
    }
    // Only the HID path waits before reading the answer.
    if (!serial_) Pause(kWritePauseMs);
    HidReport answer{};
    return ReadAnswer(answer, kPlainSerialAnswer, kWriteMs) && AnswerGood(answer);
}

bool CRsicvUsbPack::ChipErase(uint32_t address, uint32_t count) {
    std::array<uint8_t, 8> payload{};
    PutLe32(payload.data(), address);
    PutLe32(payload.data() + 4, count);
    HidReport answer{};
    // An erase answer on the serial port is six bytes, shorter than the other answers.
    return SendFrame(kErase, payload, {}) && ReadAnswer(answer, kEraseSerialAnswer, kEraseMs) &&
           AnswerGood(answer);
}

bool CRsicvUsbPack::ChipRun(uint32_t address) {
    std::array<uint8_t, 4> payload{};
    PutLe32(payload.data(), address);
    HidReport answer{};
    return SendFrame(kRun, payload, {}) && ReadAnswer(answer, kPlainSerialAnswer, kRunMs) &&
           AnswerGood(answer);
}

bool CRsicvUsbPack::ChipRead(uint32_t address, uint8_t* destination, uint32_t bytes) {
    if (destination == nullptr || bytes == 0 || bytes > kMaxReadBytes) return false;
    header_[kOption6] = kReadOption6;
    header_[kOption7] = kReadOption7;
    // A byte count that is no whole number of words asks for the word holding its last byte.
    const uint32_t words = (bytes + 3) / 4;
    std::array<uint8_t, 8> payload{};
    PutLe32(payload.data(), address);
    // The word count goes out in 16 bits.
    PutLe16(payload.data() + 4, static_cast<uint16_t>(words));
    payload[6] = queryTail_[0];
    payload[7] = queryTail_[1];
    if (!SendFrame(kRead, payload, {})) return false;

    // The whole answer is taken, every word asked for, so that its sums can be checked.
    const uint32_t answerBytes = words * 4;
    HidReport first{};
    if (serial_) {
        // The first serial read takes the answer header and as many data bytes as fit one report,
        // with up to ten attempts.
        const size_t firstCount = std::min<size_t>(kHidInSize, kReadAnswerHeader + answerBytes);
        if (!SerialRead(first.data(), firstCount, kReadFirstAttempts) || !AnswerGood(first)) {
            return false;
        }
    } else if (!ReceiveReport(first, kReadMs) || !AnswerGood(first)) {
        return false;
    }
    std::vector<uint8_t> data(answerBytes);
    // Up to kReadFirstData data bytes came in the first report and the rest arrive in report-sized
    // pieces. Asking 5 bytes means 2 words, 8 bytes received, and only the first 5 copied out at
    // the end.
    uint32_t copied = std::min(answerBytes, kReadFirstData);
    std::copy_n(first.begin() + kReadAnswerHeader, copied, data.begin());
    HidReport piece{};
    while (copied < answerBytes) {
        const uint32_t take = std::min<uint32_t>(answerBytes - copied, kHidInSize);
        piece.fill(0);
        const bool got =
            serial_ ? SerialRead(piece.data(), take, 1) : ReceiveReport(piece, kReadMs);
        if (!got) return false;
        std::copy_n(piece.begin(), take, data.begin() + copied);
        copied += take;
    }
    // A header, length or payload that does not add up is refused, never taken as the chip's
    // bytes.
    if (!HeaderIntact(std::span(first.data(), kHeaderSize)) ||
        GetLe16(first.data() + kLength) != static_cast<uint16_t>(answerBytes + kPayloadSumSize) ||
        GetLe32(first.data() + kHeaderSize) != ByteSum(data)) {
        return false;
    }
    std::copy_n(data.begin(), bytes, destination);
    return true;
}

bool CRsicvUsbPack::ChipCrc(uint8_t selector, uint32_t address, uint32_t length, uint16_t& crc) {
    // The CRC request goes as one raw piece, not through SendFrame, so header_ is left as it was.
    const auto frame = CrcRequest(selector, address, length);
    if (!SendPiece(frame)) return false;
    HidReport answer{};
    const bool got = serial_ ? SerialRead(answer.data(), kCrcAnswerSize, kCrcReadAttempts)
                             : ReceiveReport(answer, kCrcMs);
    // Only the first kCrcAnswerSize bytes are handed to CrcAnswer, which fills crc.
    return got && CrcAnswer(std::span(answer.data(), kCrcAnswerSize), crc);
}

}  // namespace qk
