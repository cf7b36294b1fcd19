/*
 * Simulates the chip's boot loader as a state machine fed with bytes. Feed appends incoming bytes
 * to input_ and calls Step again and again; each call takes one complete step from the front of
 * input_, chosen by state_, and adds its answer bursts, until a step needs more bytes. Command
 * checks the complement and Dispatch moves to a per-command state (Address, ReadCount, WriteData,
 * Erase, ExtendedErase); each of these answers and then returns to Command, and any NACK sent
 * through Answer also returns to Command. Consume copies each step's bytes into frame_ for the
 * observer. Refuse, SetSilent and SetCorruptReads change the answers.
 */
#include "sim/arm_boot_loader.h"

#include <algorithm>

namespace qk {
namespace {

// A two-byte Extended Erase count of 0xFFFF asks for a mass erase; any count from 0xFFF0 up is a
// special erase and not a page list.
constexpr uint16_t kMassErase = 0xFFFF;
constexpr uint16_t kFirstSpecialErase = 0xFFF0;
// A first byte of 0xFF in an Erase request means a global erase, which must be followed by 0x00.
constexpr uint8_t kGlobalErase = 0xFF;

// XOR of every byte, 0 for an empty span; for example {0x08, 0x00, 0x00, 0x00} gives 0x08.
uint8_t Xor(std::span<const uint8_t> bytes) {
    uint8_t sum = 0;
    for (uint8_t b : bytes) sum ^= b;
    return sum;
}

}  // namespace

CSimArmBootLoader::CSimArmBootLoader(SimBootLoaderModel model)
    : model_(model), flash_(model.flashSize) {}

// Only the parser is restarted: flash contents, counters and faults are kept.
void CSimArmBootLoader::Reset() {
    state_ = State::WaitSync;
    input_.clear();
}

void CSimArmBootLoader::ClearFaults() {
    refusal_.reset();
    silent_ = false;
    corruptReads_ = false;
}

// A silent chip drops the bytes without buffering them, so nothing received while silent is parsed
// later.
CSimArmBootLoader::Frames CSimArmBootLoader::Feed(std::span<const uint8_t> bytes,
                                                  const FrameObserver& observer) {
    Frames out;
    if (silent_) return out;
    input_.insert(input_.end(), bytes.begin(), bytes.end());
    Frames answer;
    while (true) {
        // Before synchronisation the chip only measures the line: what passes unanswered is no
        // frame.
        const bool measuring = state_ == State::WaitSync;
        // Both are cleared before every step so that the observer sees only this step's bytes and
        // answer.
        frame_.clear();
        answer.clear();
        if (!Step(answer)) break;
        // Bytes before synchronisation that got no answer are not shown to the observer. A false
        // return clears the buffered input and drops this answer, but the state change Step
        // already made is kept.
        if (observer && !(measuring && answer.empty()) && !observer(frame_, answer)) {
            input_.clear();
            break;
        }
        for (std::vector<uint8_t>& burst : answer) out.push_back(std::move(burst));
    }
    return out;
}

// Changes only state_ and does nothing before synchronisation; flash that the step already wrote
// or erased stays as it is.
void CSimArmBootLoader::RefuseStep() {
    if (Synchronised()) state_ = State::Command;
}

// count must not exceed input_.size(); every caller checks the buffered length first.
void CSimArmBootLoader::Consume(size_t count) {
    frame_.insert(frame_.end(), input_.begin(),
                  input_.begin() + static_cast<std::ptrdiff_t>(count));
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(count));
}

// On ACK the state is left for the caller to set.
void CSimArmBootLoader::Answer(Frames& out, bool ok) {
    out.push_back({ok ? kIspAck : kIspNack});
    if (!ok) state_ = State::Command;
}

// Matches only the current command_ and this stage; the refusal lasts until ClearFaults.
bool CSimArmBootLoader::Refused(IspStage stage) const {
    return refusal_ && refusal_->command == command_ && refusal_->stage == stage;
}

// The address is tested before the subtraction so that it cannot wrap. With base 0x08000000 and
// size 0x20000, address 0x0801FF00 passes with length 0x100 and fails with 0x101; the end address
// itself passes only with length 0.
bool CSimArmBootLoader::InFlash(uint32_t address, uint32_t length) const {
    return address >= model_.flashBase && address - model_.flashBase <= flash_.size() &&
           length <= flash_.size() - (address - model_.flashBase);
}

bool CSimArmBootLoader::Step(Frames& out) {
    switch (state_) {
        // Every byte is consumed on its own; only 0x7F gets an ACK and moves to Command.
        case State::WaitSync: {
            if (input_.empty()) return false;
            // Until it is synchronised the chip only measures the line; other bytes pass by.
            const bool sync = input_[0] == kIspSync;
            Consume(1);
            if (sync) {
                out.push_back({kIspAck});
                state_ = State::Command;
            }
            return true;
        }
        case State::Command: {
            if (input_.size() < 2) return false;
            const uint8_t command = input_[0];
            // For example 0x31 0xCE passes, since their XOR is 0xFF.
            const bool complemented = (input_[0] ^ input_[1]) == 0xFF;
            Consume(2);
            // A bad complement is answered NACK before Dispatch, so command_ keeps its previous
            // value.
            if (!complemented) {
                Answer(out, false);
            } else {
                Dispatch(command, out);
            }
            return true;
        }
        case State::Address:
            return StepAddress(out);
        case State::ReadCount:
            return StepReadCount(out);
        case State::WriteData:
            return StepWriteData(out);
        case State::Erase:
            return StepErase(out);
        case State::ExtendedErase:
            return StepExtendedErase(out);
    }
    return false;
}

void CSimArmBootLoader::Dispatch(uint8_t command, Frames& out) {
    command_ = command;
    // Only the erase variant the model has is known: with extendedErase false, 0x44 is answered
    // NACK.
    const bool eraseKnown = command == (model_.extendedErase ? kIspExtendedErase : kIspErase);
    const bool known = command == kIspGet || command == kIspGetVersion || command == kIspGetId ||
                       command == kIspReadMemory || command == kIspGo ||
                       command == kIspWriteMemory || eraseKnown;
    if (!known || Refused(IspStage::Command)) {
        Answer(out, false);
        return;
    }
    // Only commands that reach the switch are counted; NACKed ones are not.
    ++commands_;
    switch (command) {
        case kIspGet: {
            std::vector<uint8_t> answer = {kIspAck, 0, model_.version};
            for (uint8_t code : {kIspGet, kIspGetVersion, kIspGetId, kIspReadMemory, kIspGo,
                                 kIspWriteMemory,
                                 model_.extendedErase ? kIspExtendedErase : kIspErase}) {
                answer.push_back(code);
            }
            // After the seven codes the vector holds 10 bytes, so the count byte becomes 7, which
            // is the number of bytes after it (version and codes, 8) minus one; the closing ACK is
            // added after this.
            answer[1] = static_cast<uint8_t>(answer.size() - 3);
            answer.push_back(kIspAck);
            out.push_back(std::move(answer));
            return;
        }
        case kIspGetVersion:
            out.push_back({kIspAck, model_.version, model_.option1, model_.option2, kIspAck});
            return;
        case kIspGetId:
            // A count byte of 1 means two ID bytes follow, high byte first; 0x0413 is sent as
            // 0x04, 0x13.
            out.push_back({kIspAck, 1, static_cast<uint8_t>(model_.productId >> 8),
                           static_cast<uint8_t>(model_.productId), kIspAck});
            return;
        case kIspReadMemory:
        case kIspGo:
        case kIspWriteMemory:
            out.push_back({kIspAck});
            state_ = State::Address;
            return;
        // Only the model's erase command gets here, because unknown codes were answered NACK
        // above.
        default:
            out.push_back({kIspAck});
            state_ = command == kIspErase ? State::Erase : State::ExtendedErase;
            return;
    }
}

// Waits for four address bytes, high byte first, and their XOR.
bool CSimArmBootLoader::StepAddress(Frames& out) {
    if (input_.size() < 5) return false;
    const uint32_t address = (uint32_t{input_[0]} << 24) | (uint32_t{input_[1]} << 16) |
                             (uint32_t{input_[2]} << 8) | input_[3];
    const bool checksum = Xor(std::span(input_).first(4)) == input_[4];
    Consume(5);
    // Reads and jumps need an address inside the flash; writes also a word-aligned one.
    bool valid = checksum && InFlash(address, 1) && !Refused(IspStage::Address);
    // Word alignment: 0x08000002 is refused for a write but accepted for a read.
    if (command_ == kIspWriteMemory && address % 4 != 0) valid = false;
    Answer(out, valid);
    if (!valid) return true;
    address_ = address;
    if (command_ == kIspGo) {
        ++goCount_;
        lastGo_ = address;
        // Reset also clears the buffered input, so any bytes already sent after the Go address are
        // dropped.
        Reset();
    } else {
        state_ = command_ == kIspReadMemory ? State::ReadCount : State::WriteData;
    }
    return true;
}

bool CSimArmBootLoader::StepReadCount(Frames& out) {
    if (input_.size() < 2) return false;
    // The count byte is N-1: 0xFF reads 256 bytes.
    const uint32_t count = uint32_t{input_[0]} + 1;
    const bool complemented = (input_[0] ^ input_[1]) == 0xFF;
    Consume(2);
    const bool ok = complemented && InFlash(address_, count) && !Refused(IspStage::Data);
    Answer(out, ok);
    if (!ok) return true;
    std::vector<uint8_t> data(count);
    for (uint32_t i = 0; i < count; ++i) data[i] = flash_.At(address_ - model_.flashBase + i);
    if (corruptReads_)
        for (uint8_t& b : data) b = static_cast<uint8_t>(~b);
    // The data goes out as its own burst after the ACK burst.
    out.push_back(std::move(data));
    state_ = State::Command;
    return true;
}

bool CSimArmBootLoader::StepWriteData(Frames& out) {
    if (input_.empty()) return false;
    const uint32_t count = uint32_t{input_[0]} + 1;
    // N-1, the N data bytes, the XOR of all of them.
    if (input_.size() < count + 2) return false;
    const bool checksum = Xor(std::span(input_).first(count + 1)) == input_[count + 1];
    const bool ok = checksum && InFlash(address_, count) && !Refused(IspStage::Data);
    if (ok) {
        // Flash bits only go from 1 to 0; a write over unerased bytes keeps the 0 bits.
        uint8_t* target = flash_.Bytes().data() + (address_ - model_.flashBase);
        for (uint32_t i = 0; i < count; ++i) target[i] &= input_[1 + i];
    }
    // The block is consumed whether or not it was accepted, and the state returns to Command
    // either way.
    Consume(count + 2);
    Answer(out, ok);
    state_ = State::Command;
    return true;
}

// start must not be longer than the flash; its bytes are copied from the first flash byte.
void CSimArmBootLoader::LoadFlash(std::span<const uint8_t> start) {
    flash_.Erase();
    if (!start.empty()) std::copy(start.begin(), start.end(), flash_.Bytes().begin());
}

// The last page is clipped to the flash size. The fill is skipped when flash_ reports Blank.
// Callers check page numbers first and ignore the result.
bool CSimArmBootLoader::ErasePage(uint32_t page) {
    const uint64_t start = uint64_t{page} * model_.pageSize;
    if (start >= flash_.size()) return false;
    const uint64_t end = std::min<uint64_t>(start + model_.pageSize, flash_.size());
    if (!flash_.Blank()) {
        std::vector<uint8_t>& bytes = flash_.Bytes();
        std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                  bytes.begin() + static_cast<std::ptrdiff_t>(end), 0xFF);
    }
    return true;
}

bool CSimArmBootLoader::StepErase(Frames& out) {
    if (input_.empty()) return false;
    if (input_[0] == kGlobalErase) {
        if (input_.size() < 2) return false;
        const bool ok = input_[1] == 0x00 && !Refused(IspStage::Address);
        Consume(2);
        if (ok) flash_.Erase();
        Answer(out, ok);
        state_ = State::Command;
        return true;
    }
    // N-1, N page numbers, the XOR of all of them.
    const size_t pages = size_t{input_[0]} + 1;
    if (input_.size() < pages + 2) return false;
    bool ok = Xor(std::span(input_).first(pages + 1)) == input_[pages + 1] &&
              !Refused(IspStage::Address);
    // Every page number is checked before any page is erased, so one bad number erases nothing.
    // With 1024-byte pages and 0x20000 of flash, pages 0 to 127 pass and page 128 gets a NACK.
    for (size_t i = 0; ok && i < pages; ++i)
        ok = uint64_t{input_[1 + i]} * model_.pageSize < flash_.size();
    for (size_t i = 0; ok && i < pages; ++i) ErasePage(input_[1 + i]);
    Consume(pages + 2);
    Answer(out, ok);
    state_ = State::Command;
    return true;
}

bool CSimArmBootLoader::StepExtendedErase(Frames& out) {
    if (input_.size() < 2) return false;
    // The count is two bytes, high byte first.
    const uint16_t count = static_cast<uint16_t>((input_[0] << 8) | input_[1]);
    if (count >= kFirstSpecialErase) {
        if (input_.size() < 3) return false;
        // Mass erase; the bank erases of two-bank parts are refused by this one-bank chip.
        const bool ok = count == kMassErase && (input_[0] ^ input_[1]) == input_[2] &&
                        !Refused(IspStage::Address);
        Consume(3);
        if (ok) flash_.Erase();
        Answer(out, ok);
        state_ = State::Command;
        return true;
    }
    // N-1 (two bytes), N page numbers of two bytes each, the XOR of all of them.
    const size_t pages = size_t{count} + 1;
    // A count of 0x0001 means two pages: 2 + 4 = 6 bytes, then the checksum byte.
    const size_t length = 2 + 2 * pages;
    if (input_.size() < length + 1) return false;
    bool ok = Xor(std::span(input_).first(length)) == input_[length] &&
              !Refused(IspStage::Address);
    for (size_t i = 0; ok && i < pages; ++i) {
        const uint32_t page = (uint32_t{input_[2 + 2 * i]} << 8) | input_[3 + 2 * i];
        ok = uint64_t{page} * model_.pageSize < flash_.size();
    }
    for (size_t i = 0; ok && i < pages; ++i)
        ErasePage((uint32_t{input_[2 + 2 * i]} << 8) | input_[3 + 2 * i]);
    Consume(length + 1);
    Answer(out, ok);
    state_ = State::Command;
    return true;
}

}  // namespace qk
