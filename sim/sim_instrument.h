#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "burner/hid_device_record.h"
#include "burner/hid_transport.h"
#include "sim/sim_area.h"
#include "sim/sim_fault_plan.h"
#include "sim/sim_trace.h"
#include "sim/state_codec.h"

namespace qk {

enum class InstrumentKind : uint8_t { WR = 0, EMUL = 1 };
enum class InstrumentMode : uint8_t { Application = 0, BootLoader = 1 };

inline constexpr uint32_t kSimFlashBase = 0x08005000;  // application area of the boot loader
inline constexpr uint32_t kSimFlashSize = 0x3B000;     // room for the larger (EMUL) image
inline constexpr uint32_t kSimStorageSize = 0x100000;  // instrument project storage
inline constexpr uint32_t kSimEepromSize = 0x10000;
inline constexpr uint32_t kSimBlockSize = 0x10000;  // area behind the 0xF2 block commands
inline constexpr uint32_t kSimConfigBlockSize = 256;  // the part of it block writes reach
inline constexpr uint8_t kSimFailStatus = 0xEE;     // reply byte 0 of a refused request
// A firmware image names its version after this marker: printable text ended by a zero byte,
// at most kSimVersionMax characters ("QKFW:WR V2.1.1"). When BootRun starts an image that carries
// it, the restarted instrument answers "GetVersion" with that text; an image without it keeps
// the version the instrument had.
inline constexpr std::string_view kSimVersionMarker = "QKFW:";
inline constexpr size_t kSimVersionMax = 32;

class CSimInstrument;

// Where one reply keeps its status and its data, for the faults of the plan that change an
// answer (sim_fault_plan.h).
struct SimReplyForm {
    std::optional<size_t> status;  // the status byte; none in plain data and text
    uint8_t failure = 0;           // the status value that means failure
    std::optional<size_t> data;    // the first data byte; none when the reply carries no data
    // `status` puts the failure value in; `corrupt` inverts the first data byte, or the status
    // byte of a reply without data.
    void Apply(HidReport& reply, SimAnswerFault fault) const;
};

// A reply of plain data or text from byte 0.
inline constexpr SimReplyForm kSimDataReply{std::nullopt, 0, 0};

// One chip family's part of a simulated instrument: it answers every report that the shared
// layer (ASCII commands, boot commands, 0xF2 blocks, link storage calls) does not, and keeps
// the simulated target chip. It runs under the simulator's lock.
class ISimFamilyHandler {
public:
    virtual ~ISimFamilyHandler() = default;
    // Answers one request; push zero or more replies. Return false when the request is not one
    // of this family's (the instrument then stays silent).
    virtual bool HandleReport(CSimInstrument& instrument, const HidOutReport& request,
                              std::deque<HidReport>& replies) = 0;
    // Target state kept between runs (the state file); empty when there is none. A state record
    // is untrusted: CheckState tells, changing nothing, whether LoadState would take it, and
    // LoadState takes a record whole or leaves the target as it was.
    virtual std::vector<uint8_t> SaveState() const { return {}; }
    virtual bool CheckState(std::span<const uint8_t> state) const { return state.empty(); }
    virtual bool LoadState(std::span<const uint8_t> state) { return state.empty(); }
    // Gives this handler's answer to `request` (at least one reply) the fault the plan asks for,
    // each reply in its own form. The default takes the answer for plain data.
    virtual void FaultAnswer(const HidOutReport& /*request*/, SimAnswerFault fault,
                             std::deque<HidReport>& replies) {
        kSimDataReply.Apply(replies.front(), fault);
    }
};

// Faults a test can inject. `appliesTo` narrows the silent and wrong-status faults to matching
// requests; empty means every request.
struct SimFaults {
    bool silent = false;          // requests are taken but never answered
    bool wrongStatus = false;     // reply byte 0 is replaced by kSimFailStatus
    int unplugAfterReports = -1;  // the instrument leaves the bus after this many reports
    bool corruptReads = false;    // data of storage, block and boot reads comes back inverted
    bool staysInBootLoader = false;  // BootRun is taken, but the new image never starts
    std::function<bool(const HidOutReport&)> appliesTo;
};

// A simulated WR programmer or EMUL probe as the host sees it over HID.
class CSimInstrument {
public:
    CSimInstrument(InstrumentKind kind, const std::array<uint8_t, 12>& uid);

    InstrumentKind Kind() const { return kind_; }
    uint16_t VendorId() const;
    // "WR" or "EMUL".
    std::string KindText() const;
    // The kind and the UID in hex, as messages name the instrument ("EMUL 514b45...").
    std::string Name() const;

    const std::array<uint8_t, 12>& Uid() const { return uid_; }
    void SetUid(const std::array<uint8_t, 12>& uid) { uid_ = uid; }
    const std::string& FirmwareText() const { return firmware_; }
    void SetFirmwareText(const std::string& text) { firmware_ = text; }
    const std::string& BootText() const { return bootText_; }
    void SetBootText(const std::string& text) { bootText_ = text; }

    InstrumentMode Mode() const { return mode_; }
    void SetMode(InstrumentMode mode);
    // What hidapi would report for the instrument in its current mode.
    HidDeviceRecord Record() const;
    // The path the transports build from that record: long in application mode, short (fewer
    // than 32 characters) in the boot loader.
    std::string Path() const;
    bool Plugged() const { return plugged_; }
    void SetPlugged(bool plugged);
    // Bumped whenever the instrument leaves the bus or restarts; open handles become stale.
    uint64_t Generation() const { return generation_; }

    uint8_t SelectedFamily() const { return family_; }
    bool Online() const { return online_; }
    uint64_t ReportCount() const { return reports_; }

    // The areas for reading and changing.
    std::vector<uint8_t>& Storage() { return storage_.Bytes(); }
    std::vector<uint8_t>& Eeprom() { return eeprom_.Bytes(); }
    std::vector<uint8_t>& BootFlash() { return bootFlash_.Bytes(); }
    size_t StorageSize() const { return storage_.size(); }
    void SetStorageSize(size_t size);

    SimFaults& Faults() { return faults_; }
    // The items of a fault plan for this instrument, the `number`-th of its kind (from 1);
    // counting starts again. CSimulator::SetFaultPlan gives every instrument its number.
    void SetFaultPlan(const SimFaultPlan& plan, size_t number) { schedule_.Set(plan, number); }
    // Reports received since the fault plan was last set (at the start of the process): the N
    // of the plan counts these. ReportCount also holds those of earlier runs of a state file.
    uint64_t ProcessReports() const { return schedule_.Reports(); }
    // Every report received and sent goes to `trace` under `name` (null: none).
    void SetTrace(std::shared_ptr<CSimTrace> trace, std::string name);
    // Whether a fault narrowed by `appliesTo` covers this request; handlers ask before they
    // hand out read data (corruptReads).
    bool FaultApplies(const HidOutReport& request) const;
    bool CorruptingReads(const HidOutReport& request) const;
    // Time the instrument takes to answer one report.
    void SetLatency(std::chrono::nanoseconds latency) { latency_ = latency; }
    std::chrono::nanoseconds Latency() const { return latency_; }

    // The same handler may serve several "Choice" codes (an alternative algorithm).
    void SetFamilyHandler(uint8_t code, std::shared_ptr<ISimFamilyHandler> handler);
    ISimFamilyHandler* FamilyHandler(uint8_t code) const;
    // The UART relays to chips' boot loaders (one per family that has one): they see every
    // report in application mode before the shared commands and the family handler do, and
    // take the ones that are their own. SetUartRelay replaces them all with one.
    void SetUartRelay(std::shared_ptr<ISimFamilyHandler> relay) {
        relays_.clear();
        AddUartRelay(std::move(relay));
    }
    void AddUartRelay(std::shared_ptr<ISimFamilyHandler> relay) {
        if (relay) relays_.push_back(std::move(relay));
    }
    ISimFamilyHandler* UartRelay() const { return relays_.empty() ? nullptr : relays_.front().get(); }

    // One report from the host; replies are queued for Receive. False when the instrument is
    // not on the bus.
    bool Receive(const HidOutReport& request);
    bool TakeReply(HidReport& reply);
    void DropReplies() { replies_.clear(); }

    // Whole state for the state file (storage, EEPROM, flash, counters, handlers' targets), in
    // the paged layout.
    std::vector<uint8_t> SaveState() const;
    // Whether LoadState would take a record of the given layout, changing nothing; the message
    // says why not.
    bool CheckState(std::span<const uint8_t> state, std::string& message,
                    StateFormat format = StateFormat::Paged) const;
    // Takes a record SaveState (or, in the whole layout, an earlier version) wrote; one that does
    // not fit this instrument changes nothing.
    bool LoadState(std::span<const uint8_t> state, std::string& message,
                   StateFormat format = StateFormat::Paged);

private:
    // Hands the request to the relay, the shared commands or the family handler; the handler
    // that answered, null for the shared commands.
    ISimFamilyHandler* Answer(const HidOutReport& request, std::deque<HidReport>& replies);
    // The fault for the answers of the shared commands (ASCII, boot loader, blocks, link).
    void FaultShared(const HidOutReport& request, SimAnswerFault fault,
                     std::deque<HidReport>& replies) const;
    struct SavedState;
    // Reads and checks a whole record: every area must be exactly this instrument's and every
    // target record one its handler takes.
    bool DecodeState(std::span<const uint8_t> state, StateFormat format, SavedState& saved,
                     std::string& message) const;
    bool HandleShared(const HidOutReport& request, std::deque<HidReport>& replies);
    bool HandleAscii(const HidOutReport& request, std::deque<HidReport>& replies);
    bool HandleBoot(const HidOutReport& request, std::deque<HidReport>& replies);
    bool HandleBlock(const HidOutReport& request, std::deque<HidReport>& replies);
    bool HandleLink(const HidOutReport& request, std::deque<HidReport>& replies);
    bool AnswerLink(const HidOutReport& request, std::deque<HidReport>& replies);
    // Takes the version text of the image in the application area, if it names one.
    void AdoptImageVersion();

    InstrumentKind kind_;
    std::array<uint8_t, 12> uid_;
    std::string firmware_;
    std::string bootText_;
    InstrumentMode mode_ = InstrumentMode::Application;
    bool plugged_ = true;
    uint64_t generation_ = 0;
    uint8_t family_ = 0xFF;
    bool online_ = false;
    uint64_t reports_ = 0;
    CSimArea storage_;
    CSimArea eeprom_;
    CSimArea bootFlash_;
    CSimArea blockArea_;
    // The offset the next configuration block write must have (a configuration starts at 0).
    size_t blockNext_ = 0;
    SimFaults faults_;
    CSimFaultSchedule schedule_;
    std::shared_ptr<CSimTrace> trace_;
    std::string traceName_;
    std::chrono::nanoseconds latency_{0};
    std::map<uint8_t, std::shared_ptr<ISimFamilyHandler>> handlers_;
    std::vector<std::shared_ptr<ISimFamilyHandler>> relays_;
    std::deque<HidReport> replies_;
    bool restartPending_ = false;
};

}  // namespace qk
