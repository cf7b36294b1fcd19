/*
 * Simulates one programmer instrument on the HID bus. It describes itself as a hidapi device
 * record, takes host reports through Receive and queues answers that TakeReply hands out one at a
 * time. Receive applies the fixed faults and the fault schedule around Answer, which tries the
 * UART relays, then the shared commands (boot loader, block area, device link, ASCII), then the
 * chosen family's handler. The project storage, EEPROM, boot flash and block area are CSimArea
 * buffers that start blank. Mode changes, plugging and state loads move generation_ on and drop
 * queued answers, and SaveState writes the record that DecodeState checks in full before LoadState
 * changes anything.
 */
#include "sim/sim_instrument.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "burner/device_link.h"
#include "burner/usb_package.h"
#include "sim/state_codec.h"

namespace qk {

namespace {

// The erase unit of the boot flash: an erase clears the whole 1024-byte page that holds the
// address.
constexpr uint32_t kBootPage = 1024;
constexpr uint8_t kBootOk = 0x00;
// kBootRefused also serves FaultShared as the failure value of boot loader answers.
constexpr uint8_t kBootRefused = 0x01;
// The highest code "Choice" accepts, and the bound a saved family is checked against.
constexpr uint8_t kHighestChoice = 6;
// A saved record may carry this value as well as 0..kHighestChoice.
constexpr uint8_t kNoFamily = 0xFF;  // no "Choice" since the start
// ASCII commands are compared from byte 1 on; byte 0 is never looked at.
constexpr size_t kAsciiStart = 1;

HidReport StatusReply(uint8_t status) {
    HidReport reply{};
    reply[0] = status;
    return reply;
}

// At most size - 1 bytes are copied, so the last byte stays zero and ends the text even when it is
// too long.
HidReport TextReply(const std::string& text) {
    HidReport reply{};
    std::memcpy(reply.data(), text.data(), std::min(text.size(), reply.size() - 1));
    return reply;
}

// True when the report carries exactly `command` as its ASCII text (an argument byte may follow
// when `withArgument`).
bool IsAscii(const HidOutReport& request, std::string_view command, bool withArgument) {
    // A command needs room for one byte after it; one that reaches the last byte of the report is
    // not matched.
    if (kAsciiStart + command.size() + 1 > request.size() ||
        std::memcmp(request.data() + kAsciiStart, command.data(), command.size()) != 0) {
        return false;
    }
    // The byte after the command, or after its argument, must be zero, so "GetVersionX" is not
    // "GetVersion". For "Choice" the argument is byte 7 and byte 8 must be zero.
    const size_t after = kAsciiStart + command.size() + (withArgument ? 1 : 0);
    return after >= request.size() || request[after] == 0;
}

// Boot loader addresses arrive high byte first.
uint32_t BigEndian32(const HidOutReport& request, size_t at) {
    return (uint32_t{request[at]} << 24) | (uint32_t{request[at + 1]} << 16) |
           (uint32_t{request[at + 2]} << 8) | request[at + 3];
}

// Device-link fields arrive low byte first.
uint32_t LittleEndian32(const HidOutReport& request, size_t at) {
    return uint32_t{request[at]} | (uint32_t{request[at + 1]} << 8) |
           (uint32_t{request[at + 2]} << 16) | (uint32_t{request[at + 3]} << 24);
}

// Written as length <= size - offset so that offset + length cannot overflow.
bool InRange(size_t offset, size_t length, size_t size) {
    return offset <= size && length <= size - offset;
}

// The UID as hidapi's serial number shows it: two lower-case hex digits a byte.
std::string UidText(const std::array<uint8_t, 12>& uid) {
    std::string text;
    char digits[4];
    for (uint8_t byte : uid) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        text += digits;
    }
    return text;
}

// The fields of a device-link request from `at` up to its sequence byte are all zero.
bool LinkZeroFrom(const HidOutReport& request, size_t at) {
    // Used so that an erase request with stray bytes after its kind is not taken as the
    // whole-storage erase.
    return std::all_of(request.begin() + static_cast<std::ptrdiff_t>(at),
                       request.begin() + static_cast<std::ptrdiff_t>(kLinkReqSequence),
                       [](uint8_t byte) { return byte == 0; });
}

}  // namespace

// Both version texts come from the kind, for example "WR V2.1.0" and "WR_IAP V2.0". Every area
// starts blank at its fixed size.
CSimInstrument::CSimInstrument(InstrumentKind kind, const std::array<uint8_t, 12>& uid)
    : kind_(kind),
      uid_(uid),
      firmware_(KindText() + " V2.1.0"),
      bootText_(KindText() + "_IAP V2.0"),
      storage_(kSimStorageSize),
      eeprom_(kSimEepromSize),
      bootFlash_(kSimFlashSize),
      blockArea_(kSimBlockSize) {}

uint16_t CSimInstrument::VendorId() const {
    return kind_ == InstrumentKind::WR ? kVendorWr : kVendorEmul;
}

std::string CSimInstrument::KindText() const { return kind_ == InstrumentKind::WR ? "WR" : "EMUL"; }

std::string CSimInstrument::Name() const { return KindText() + " " + UidText(uid_); }

HidDeviceRecord CSimInstrument::Record() const {
    HidDeviceRecord record;
    record.vendorId = VendorId();
    record.productId = kProductId;
    const std::string uid = UidText(uid_);
    // The boot loader comes up as a device node of its own, names itself "<kind>_IAP" and
    // reports no serial number; the application reports its UID as the serial number.
    if (mode_ == InstrumentMode::BootLoader) {
        record.nativePath = "sim/boot/" + uid;
        record.productString = kind_ == InstrumentKind::WR ? L"WR_IAP" : L"EMUL_IAP";
        return record;
    }
    // The application and the boot loader have different paths, so a mode switch shows up as a
    // different device.
    record.nativePath = "sim/hid/" + uid;
    record.serialNumber.assign(uid.begin(), uid.end());
    record.productString = kind_ == InstrumentKind::WR ? L"QK Programmer" : L"QK Debugger";
    return record;
}

std::string CSimInstrument::Path() const { return InstrumentPath(Record()); }

// To the host a mode switch is a new device: generation_ moves on, queued answers are dropped and
// the instrument is off line again.
void CSimInstrument::SetMode(InstrumentMode mode) {
    if (mode != mode_) {
        mode_ = mode;
        ++generation_;
        replies_.clear();
        online_ = false;
    }
}

// Plugging in and unplugging act on the instrument in the same way as a mode switch.
void CSimInstrument::SetPlugged(bool plugged) {
    if (plugged != plugged_) {
        plugged_ = plugged;
        ++generation_;
        replies_.clear();
        online_ = false;
    }
}

// Growing keeps the bytes already made and fills new ones with 0xFF; a blank storage stays unmade.
void CSimInstrument::SetStorageSize(size_t size) { storage_.Resize(size); }

// A null handler removes the entry for that code; otherwise the new handler replaces any earlier
// one.
void CSimInstrument::SetFamilyHandler(uint8_t code, std::shared_ptr<ISimFamilyHandler> handler) {
    if (handler) {
        handlers_[code] = std::move(handler);
    } else {
        handlers_.erase(code);
    }
}

ISimFamilyHandler* CSimInstrument::FamilyHandler(uint8_t code) const {
    auto found = handlers_.find(code);
    return found == handlers_.end() ? nullptr : found->second.get();
}

// A fixed fault without appliesTo covers every report.
bool CSimInstrument::FaultApplies(const HidOutReport& request) const {
    return !faults_.appliesTo || faults_.appliesTo(request);
}

bool CSimInstrument::CorruptingReads(const HidOutReport& request) const {
    return faults_.corruptReads && FaultApplies(request);
}

// A status fault writes the failure value only where the form has a status byte. A corrupt fault
// inverts the data byte, or else the status byte, and changes nothing when the form has neither.
void SimReplyForm::Apply(HidReport& reply, SimAnswerFault fault) const {
    if (fault.status && status) reply[*status] = failure;
    if (fault.corrupt) {
        const std::optional<size_t> flipped = data ? data : status;
        if (flipped) reply[*flipped] = static_cast<uint8_t>(~reply[*flipped]);
    }
}

void CSimInstrument::SetTrace(std::shared_ptr<CSimTrace> trace, std::string name) {
    trace_ = std::move(trace);
    traceName_ = std::move(name);
}

// Returns false only when the report never reaches the instrument: it is unplugged, or the fixed
// unplug count has been reached. Every other report counts as delivered, even if it gets no
// answer.
bool CSimInstrument::Receive(const HidOutReport& request) {
    if (!plugged_) {
        return false;
    }
    // With unplugAfterReports = 2, the first two reports are taken and the third unplugs the
    // instrument and is refused. A negative value turns this off.
    if (faults_.unplugAfterReports >= 0 &&
        reports_ >= static_cast<uint64_t>(faults_.unplugAfterReports)) {
        SetPlugged(false);
        return false;
    }
    // Counted before any fault is applied, so ignored and lost reports still move the count toward
    // N.
    ++reports_;
    const SimFaultHit hit = schedule_.Count();
    if (trace_) trace_->Line(traceName_, '>', request);
    // An ignored report is counted and traced but not acted on.
    if (hit.ignored || (faults_.silent && FaultApplies(request))) {
        return true;
    }
    std::deque<HidReport> replies;
    ISimFamilyHandler* answerer = Answer(request, replies);
    // The fixed wrong-status fault overwrites byte 0 of every answer, whatever its layout. The
    // schedule's status fault instead goes through the answerer's own reply form.
    if (faults_.wrongStatus && FaultApplies(request)) {
        for (HidReport& reply : replies) {
            reply[0] = kSimFailStatus;
        }
    }
    // The handler that built the answers knows their layout; answers to shared commands go to
    // FaultShared, which needs at least one reply.
    if (hit.answer.Any() && !replies.empty()) {
        if (answerer != nullptr) {
            answerer->FaultAnswer(request, hit.answer, replies);
        } else {
            FaultShared(request, hit.answer, replies);
        }
    }
    // Unplugging comes after the report was acted on. SetPlugged clears the queue, and the
    // schedule also sets lost, so these answers are not queued afterward.
    if (hit.unplug) {
        SetPlugged(false);
    }
    if (hit.lost) {
        return true;
    }
    for (HidReport& reply : replies) {
        if (trace_) trace_->Line(traceName_, '<', reply);
        replies_.push_back(reply);
    }
    return true;
}

// Returns the handler that answered, so its fault layout can be used; it returns null for shared
// commands and in boot loader mode. Relays are tried in order in application mode only, and the
// first one that takes the report wins.
ISimFamilyHandler* CSimInstrument::Answer(const HidOutReport& request,
                                          std::deque<HidReport>& replies) {
    if (mode_ == InstrumentMode::Application) {
        for (const auto& relay : relays_) {
            if (relay->HandleReport(*this, request, replies)) {
                return relay.get();
            }
        }
    }
    // In boot loader mode no report reaches a family handler; one the boot loader does not know
    // gets no answer.
    if (HandleShared(request, replies) || mode_ != InstrumentMode::Application) {
        return nullptr;
    }
    // With an unknown family, or none chosen, no handler is found and the report goes unanswered.
    // The handler is returned even when it did not take the report.
    ISimFamilyHandler* handler = FamilyHandler(family_);
    if (handler != nullptr) {
        handler->HandleReport(*this, request, replies);
    }
    return handler;
}

// Works out where the failure and data bytes lie in the shared answer to this report, then applies
// the fault to the first reply only.
void CSimInstrument::FaultShared(const HidOutReport& request, SimAnswerFault fault,
                                 std::deque<HidReport>& replies) const {
    SimReplyForm form{0, kSimFailStatus, std::nullopt};
    if (mode_ == InstrumentMode::BootLoader) {
        // The boot loader answers its steps with 0 or 1; reads and its version are plain data.
        form.failure = kBootRefused;
        if (request[1] == kBootRead || request[1] == kBootVersion) form = kSimDataReply;
    } else if (request[1] == kBlockPrefix) {
        // Block reads are plain data; other block answers keep their status in byte 0.
        if (request[2] == kBlockRead) form = kSimDataReply;
    } else if (request[1] == kLinkCommand) {
        // Link replies: status, operation, data, and the sequence number in the last byte.
        form.status = kLinkReplyStatus;
        const auto op = static_cast<LinkOp>(request[kLinkReqOp]);
        if (op == LinkOp::ReadFlash || op == LinkOp::ReadCode || op == LinkOp::ReadOption) {
            form.data = kLinkReplyData;
        }
    } else if (IsAscii(request, "GetVersion", false) || IsAscii(request, "GetIapVersion", false) ||
               IsAscii(request, "GetUid", false)) {
        form = kSimDataReply;
    }
    form.Apply(replies.front(), fault);
}

// The restart into the boot loader waits until the queue is empty, so the host first receives the
// answer to "Update" from the application device.
bool CSimInstrument::TakeReply(HidReport& reply) {
    if (replies_.empty()) {
        return false;
    }
    reply = replies_.front();
    replies_.pop_front();
    if (replies_.empty() && restartPending_) {
        // The instrument restarts into its boot loader once its answer to "Update" is out.
        restartPending_ = false;
        SetMode(InstrumentMode::BootLoader);
    }
    return true;
}

// The boot loader handles everything in its mode; otherwise byte 1 picks block or link commands,
// and all other reports are tried as ASCII text.
bool CSimInstrument::HandleShared(const HidOutReport& request, std::deque<HidReport>& replies) {
    if (mode_ == InstrumentMode::BootLoader) {
        return HandleBoot(request, replies);
    }
    if (request[1] == kBlockPrefix) {
        return HandleBlock(request, replies);
    }
    if (request[1] == kLinkCommand) {
        return HandleLink(request, replies);
    }
    return HandleAscii(request, replies);
}

bool CSimInstrument::HandleAscii(const HidOutReport& request, std::deque<HidReport>& replies) {
    if (IsAscii(request, "GetVersion", false)) {
        replies.push_back(TextReply(firmware_));
    } else if (IsAscii(request, "GetIapVersion", false)) {
        replies.push_back(TextReply(bootText_));
    } else if (IsAscii(request, "GetUid", false)) {
        HidReport reply{};
        std::copy(uid_.begin(), uid_.end(), reply.begin());
        replies.push_back(reply);
    } else if (IsAscii(request, "Choice", true)) {
        // The argument is the byte after the six letters. A code above kHighestChoice is refused
        // and the old family stays.
        const uint8_t code = request[kAsciiStart + 6];
        if (code <= kHighestChoice) {
            family_ = code;
            replies.push_back(StatusReply(kStatusOk));
        } else {
            replies.push_back(StatusReply(kSimFailStatus));
        }
    } else if (IsAscii(request, "OnLine", false)) {
        online_ = true;
        replies.push_back(StatusReply(kStatusOk));
    } else if (IsAscii(request, "OffLine", false)) {
        online_ = false;
        replies.push_back(StatusReply(kStatusOk));
    } else if (IsAscii(request, "Update", false)) {
        replies.push_back(StatusReply(kStatusOk));
        // This only marks the restart; TakeReply carries it out.
        restartPending_ = true;
    } else {
        return false;
    }
    return true;
}

// An address outside the boot flash gives offset 0, and each step then refuses it or reads 0xFF.
bool CSimInstrument::HandleBoot(const HidOutReport& request, std::deque<HidReport>& replies) {
    const uint32_t address = BigEndian32(request, kBootAddress);
    // Written as a difference from the base so that the end of the range is never computed and
    // cannot overflow.
    const bool inArea = address >= kSimFlashBase && address - kSimFlashBase < bootFlash_.size();
    const size_t offset = inArea ? address - kSimFlashBase : 0;
    switch (request[1]) {
        case kBootCmd0:
        case kBootCmd1:
            replies.push_back(StatusReply(kBootOk));
            return true;
        case kBootErase: {
            if (!inArea) {
                replies.push_back(StatusReply(kBootRefused));
                return true;
            }
            // Rounded down to the page start, so offset 1500 erases 1024..2047, cut short at the
            // end of the area.
            const size_t page = offset / kBootPage * kBootPage;
            const size_t end = std::min<size_t>(page + kBootPage, bootFlash_.size());
            // A blank area is already all 0xFF, so it is not made just to be filled.
            if (!bootFlash_.Blank()) {
                std::vector<uint8_t>& bytes = bootFlash_.Bytes();
                std::fill(bytes.begin() + page, bytes.begin() + end, 0xFF);
            }
            replies.push_back(StatusReply(kBootOk));
            return true;
        }
        case kBootWrite: {
            // The boot loader takes 32 data bytes per write.
            if (!inArea || !InRange(offset, kWriteBlockBytes, bootFlash_.size())) {
                replies.push_back(StatusReply(kBootRefused));
                return true;
            }
            std::vector<uint8_t>& bytes = bootFlash_.Bytes();
            for (size_t i = 0; i < kWriteBlockBytes; ++i) {
                bytes[offset + i] &= request[kBootData + i];  // flash bits only clear
            }
            replies.push_back(StatusReply(kBootOk));
            return true;
        }
        case kBootRead: {
            HidReport reply;
            reply.fill(0xFF);
            // Bytes past the end of the area, or an address outside it, read as 0xFF.
            for (size_t i = 0; inArea && i < reply.size() && offset + i < bootFlash_.size(); ++i) {
                reply[i] = bootFlash_.At(offset + i);
            }
            // The fixed corrupt-reads fault inverts the whole reply.
            if (CorruptingReads(request)) {
                for (uint8_t& byte : reply) {
                    byte = static_cast<uint8_t>(~byte);
                }
            }
            replies.push_back(reply);
            return true;
        }
        case kBootVersion:
            replies.push_back(TextReply(bootText_));
            return true;
        case kBootRun:
            // With staysInBootLoader the run step is taken but gets no answer, and the mode does
            // not change.
            if (faults_.staysInBootLoader) return true;
            // The version text found in the written image becomes the application's version before
            // it comes up.
            AdoptImageVersion();
            SetMode(InstrumentMode::Application);
            return true;
        default:
            return false;
    }
}

// Takes the printable, zero-ended text after the first kSimVersionMarker in the boot flash as the
// firmware version. A blank flash, no marker or a bad text keeps the old version.
void CSimInstrument::AdoptImageVersion() {
    if (bootFlash_.Blank()) {
        return;
    }
    const std::vector<uint8_t>& flash = bootFlash_.Bytes();
    const auto marker =
        std::search(flash.begin(), flash.end(), kSimVersionMarker.begin(), kSimVersionMarker.end());
    if (marker == flash.end()) {
        return;
    }
    const auto start = marker + static_cast<std::ptrdiff_t>(kSimVersionMarker.size());
    // Room for the longest text and its zero byte.
    const auto room = static_cast<std::ptrdiff_t>(kSimVersionMax + 1);
    // Looks for the zero byte within kSimVersionMax + 1 bytes, or up to the end of the flash when
    // fewer remain.
    const auto limit = flash.end() - start > room ? start + room : flash.end();
    const auto end = std::find(start, limit, uint8_t{0});
    // A marker without a proper text is taken as image bytes that happen to look like one.
    if (end == limit || end == start ||
        !std::all_of(start, end, [](uint8_t byte) { return byte >= 0x20 && byte < 0x7F; })) {
        return;
    }
    firmware_.assign(start, end);
}

bool CSimInstrument::HandleBlock(const HidOutReport& request, std::deque<HidReport>& replies) {
    // Only reports with kBlockFill in byte 3 are block commands; the others are passed on to the
    // family handler.
    if (request[3] != kBlockFill) {
        return false;
    }
    // The offset is big-endian in bytes 4..5, and write data starts at byte 6.
    const size_t offset = (size_t{request[4]} << 8) | request[5];
    switch (request[2]) {
        case kBlockRead: {
            HidReport reply;
            reply.fill(0xFF);
            // Bytes past the end of the block area read as 0xFF.
            for (size_t i = 0; i < reply.size() && offset + i < blockArea_.size(); ++i) {
                reply[i] = blockArea_.At(offset + i);
            }
            if (CorruptingReads(request)) {
                for (uint8_t& byte : reply) {
                    byte = static_cast<uint8_t>(~byte);
                }
            }
            replies.push_back(reply);
            return true;
        }
        case kBlockWrite:
            // The configuration block is 256 bytes, taken 32 at a time from offset 0 on, each
            // block after the one before; a block out of place is refused and stores nothing.
            if (offset % kWriteBlockBytes != 0 || offset >= kSimConfigBlockSize ||
                (offset != 0 && offset != blockNext_)) {
                replies.push_back(StatusReply(kSimFailStatus));
                return true;
            }
            // Besides 0, only blockNext_ is accepted next: after writing offset 0 and then 32,
            // only 64 (or 0 again) is taken.
            blockNext_ = offset + kWriteBlockBytes;
            std::memcpy(blockArea_.Bytes().data() + offset, request.data() + 6, kWriteBlockBytes);
            replies.push_back(StatusReply(kWriteBlockOk));
            return true;
        case kBlockFinish:
            replies.push_back(StatusReply(kStatusOk));
            return true;
        default:
            return false;
    }
}

bool CSimInstrument::HandleLink(const HidOutReport& request, std::deque<HidReport>& replies) {
    // A request numbered 0 is not the host's (it never uses 0): refused, nothing carried out.
    if (request[kLinkReqSequence] == 0) {
        HidReport reply{};
        reply[kLinkReplyStatus] = kSimFailStatus;
        reply[kLinkReplyOp] = request[kLinkReqOp];
        replies.push_back(reply);
        return true;
    }
    // Every answer to a link call carries the request's sequence number back, also those the
    // family's target builds.
    const size_t first = replies.size();
    const bool handled = AnswerLink(request, replies);
    for (size_t i = first; i < replies.size(); ++i) {
        replies[i][kLinkReplySequence] = request[kLinkReqSequence];
    }
    return handled;
}

// Starts from a failure reply and sets kLinkOk only when the operation succeeds, so a refused
// erase, write or read still gets exactly one answer with the failure status.
bool CSimInstrument::AnswerLink(const HidOutReport& request, std::deque<HidReport>& replies) {
    const auto op = static_cast<LinkOp>(request[kLinkReqOp]);
    HidReport reply{};
    reply[kLinkReplyOp] = request[kLinkReqOp];
    reply[kLinkReplyStatus] = kSimFailStatus;
    const uint32_t address = LittleEndian32(request, kLinkReqFields);
    // The byte after the address is the length for writes and reads, and the kind for an erase.
    const size_t length = request[kLinkReqFields + 4];
    switch (op) {
        case LinkOp::EraseFlash: {
            // The one storage erase the instrument knows: address 0 and kind 0, the whole
            // project storage. Any other address or kind erases nothing.
            const uint8_t kind = request[kLinkReqFields + 4];
            if (address == 0 && kind == 0 && LinkZeroFrom(request, kLinkReqFields + 5)) {
                storage_.Erase();
                reply[kLinkReplyStatus] = kLinkOk;
            }
            break;
        }
        case LinkOp::WriteFlash:
            // Write data starts right after the length byte; a chunk that is too long or outside
            // the storage is refused whole.
            if (length <= kLinkWriteChunk && InRange(address, length, storage_.size())) {
                // The storage is flash that the host erases before a download: a write over
                // bytes not erased since can only clear bits.
                const uint8_t* data = request.data() + kLinkReqFields + 5;
                std::vector<uint8_t>& bytes = storage_.Bytes();
                for (size_t i = 0; i < length; ++i) {
                    bytes[address + i] &= data[i];
                }
                reply[kLinkReplyStatus] = kLinkOk;
            }
            break;
        case LinkOp::ReadFlash:
            // The reply holds only the requested bytes at kLinkReplyData; the rest stay zero.
            if (length <= kLinkReadChunk && InRange(address, length, storage_.size())) {
                for (size_t i = 0; i < length; ++i) {
                    reply[kLinkReplyData + i] = storage_.At(address + i);
                }
                if (CorruptingReads(request)) {
                    for (size_t i = 0; i < length; ++i) {
                        // The fixed corrupt-reads fault inverts only the requested bytes, not the
                        // status.
                        reply[kLinkReplyData + i] ^= 0xFF;
                    }
                }
                reply[kLinkReplyStatus] = kLinkOk;
            }
            break;
        // A family handler that takes the call pushes its own replies; otherwise the failure reply
        // goes out.
        default: {
            // Target calls belong to the family that drives the target.
            ISimFamilyHandler* handler = FamilyHandler(family_);
            if (handler != nullptr && handler->HandleReport(*this, request, replies)) {
                return true;
            }
            break;
        }
    }
    replies.push_back(reply);
    return true;
}

// The field order here must match DecodeState. Family states are written with their codes, and
// relay states by position only.
std::vector<uint8_t> CSimInstrument::SaveState() const {
    StateWriter out;
    out.U8(static_cast<uint8_t>(kind_));
    out.Bytes(uid_);
    out.Text(firmware_);
    out.Text(bootText_);
    out.U8(static_cast<uint8_t>(mode_));
    out.U8(family_);
    out.U64(reports_);
    storage_.Save(out);
    eeprom_.Save(out);
    bootFlash_.Save(out);
    blockArea_.Save(out);
    out.U32(static_cast<uint32_t>(handlers_.size()));
    for (const auto& [code, handler] : handlers_) {
        out.U8(code);
        out.Blob(handler->SaveState());
    }
    out.U32(static_cast<uint32_t>(relays_.size()));
    for (const auto& relay : relays_) out.Blob(relay->SaveState());
    return out.Take();
}

// The spans point into the record passed to DecodeState, so a SavedState is used only within the
// call that read it.
struct CSimInstrument::SavedState {
    std::string firmware;
    std::string boot;
    uint8_t mode = 0;
    uint8_t family = 0;
    uint64_t reports = 0;
    // The areas where they lie in the record: a load copies each once, into the instrument's
    // own buffers of the same size.
    StateArea storage;
    StateArea eeprom;
    StateArea bootFlash;
    StateArea blockArea;
    std::vector<std::pair<uint8_t, std::span<const uint8_t>>> targets;
    // The UART relays' chips, in the order of the instrument's relays; none in a record
    // written before relays kept their chips.
    std::vector<std::span<const uint8_t>> relays;
};

// Reads and checks the whole record without changing the instrument. Kind and UID must be this
// instrument's, the mode 0 or 1, the family known and each area its present size. Each family
// state must be accepted by the handler for its code when there is one, and there must be one
// relay state per relay. Any failure leaves a message.
bool CSimInstrument::DecodeState(std::span<const uint8_t> state, StateFormat format,
                                 SavedState& saved, std::string& message) const {
    StateReader in(state);
    uint8_t kind = 0;
    std::array<uint8_t, 12> uid{};
    uint32_t handlerCount = 0;
    if (!in.U8(kind) || !in.Bytes(uid) || !in.Text(saved.firmware) || !in.Text(saved.boot) ||
        !in.U8(saved.mode) || !in.U8(saved.family) || !in.U64(saved.reports) ||
        !in.Area(saved.storage, format) || !in.Area(saved.eeprom, format) ||
        !in.Area(saved.bootFlash, format) || !in.Area(saved.blockArea, format) ||
        !in.U32(handlerCount)) {
        message = "the record of " + Name() + " is truncated";
        return false;
    }
    // Codes above kHighestChoice other than kNoFamily are refused.
    const bool familyKnown = saved.family == kNoFamily || saved.family <= kHighestChoice;
    if (kind != static_cast<uint8_t>(kind_) || uid != uid_ || saved.mode > 1 || !familyKnown) {
        message = "the record of " + Name() + " does not fit the instrument";
        return false;
    }
    // The family handlers work on these areas at fixed offsets: each must be exactly the
    // instrument's own.
    const struct {
        const char* name;
        size_t size;
        size_t need;
    } areas[] = {{"project storage", saved.storage.size, storage_.size()},
                 {"EEPROM", saved.eeprom.size, eeprom_.size()},
                 {"boot flash", saved.bootFlash.size, bootFlash_.size()},
                 {"block area", saved.blockArea.size, blockArea_.size()}};
    for (const auto& area : areas) {
        if (area.size != area.need) {
            message = "the " + std::string(area.name) + " of " + Name() + " holds " +
                      std::to_string(area.size) + " bytes where the instrument has " +
                      std::to_string(area.need);
            return false;
        }
    }
    for (uint32_t i = 0; i < handlerCount; ++i) {
        uint8_t code = 0;
        std::span<const uint8_t> blob;
        if (!in.U8(code) || !in.Blob(blob)) {
            message = "a target record of " + Name() + " is truncated";
            return false;
        }
        // A state for a family this instrument has no handler for is kept but not checked, and
        // LoadState skips it.
        const ISimFamilyHandler* handler = FamilyHandler(code);
        if (handler != nullptr && !handler->CheckState(blob)) {
            message = "the target of family " + std::to_string(code) + " of " + Name() +
                      " does not fit its chip";
            return false;
        }
        saved.targets.emplace_back(code, blob);
    }
    uint32_t relayCount = 0;
    // A record may end right after the family states, and then no relay state is loaded; otherwise
    // its count must equal the instrument's relays.
    if (!in.AtEnd() && (!in.U32(relayCount) || relayCount != relays_.size())) {
        message = "the relay records of " + Name() + " do not fit the instrument";
        return false;
    }
    for (uint32_t i = 0; i < relayCount; ++i) {
        std::span<const uint8_t> blob;
        if (!in.Blob(blob) || !relays_[i]->CheckState(blob)) {
            message = "the chip behind the UART relay of " + Name() + " does not fit";
            return false;
        }
        saved.relays.push_back(blob);
    }
    // Trailing bytes are refused, so a record must be read exactly to its end.
    if (!in.AtEnd()) {
        message = "unexpected bytes after the record of " + Name();
        return false;
    }
    return true;
}

bool CSimInstrument::CheckState(std::span<const uint8_t> state, std::string& message,
                                StateFormat format) const {
    SavedState saved;
    return DecodeState(state, format, saved, message);
}

// The family and relay states load first, and the instrument's own fields change only once all of
// them have loaded.
bool CSimInstrument::LoadState(std::span<const uint8_t> state, std::string& message,
                               StateFormat format) {
    SavedState saved;
    if (!DecodeState(state, format, saved, message)) {
        return false;
    }
    for (auto& [code, blob] : saved.targets) {
        ISimFamilyHandler* handler = FamilyHandler(code);
        if (handler != nullptr && !handler->LoadState(blob)) {
            message = "the target of family " + std::to_string(code) + " of " + Name() +
                      " could not be restored";
            return false;
        }
    }
    for (size_t i = 0; i < saved.relays.size(); ++i) {
        if (!relays_[i]->LoadState(saved.relays[i])) {
            message = "the chip behind the UART relay of " + Name() + " could not be restored";
            return false;
        }
    }
    firmware_ = std::move(saved.firmware);
    bootText_ = std::move(saved.boot);
    mode_ = static_cast<InstrumentMode>(saved.mode);
    family_ = saved.family;
    reports_ = saved.reports;
    storage_.Load(saved.storage);
    eeprom_.Load(saved.eeprom);
    bootFlash_.Load(saved.bootFlash);
    blockArea_.Load(saved.blockArea);
    // The configuration block write sequence restarts at offset 0.
    blockNext_ = 0;
    replies_.clear();
    // A restart the last run asked for belongs to that run, not to the state taken now.
    restartPending_ = false;
    online_ = false;
    // A loaded state is a fresh device to the host: it is off line with no queued answers, and
    // generation_ moves on.
    ++generation_;
    return true;
}

}  // namespace qk
