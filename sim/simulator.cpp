/*
 * Owns the simulated instruments and saves and restores them as a state file. MakeInstrument
 * builds each instrument and runs every registered installer on it, then Attach gives it the fault
 * plan and the trace under a number counted per kind in list order. Saving writes a count and one
 * blob per instrument, then wraps them in the paged layout, packed with zstd when that is smaller.
 * Loading reads either layout, checks every record against its instrument before any is changed,
 * and adds the instruments that the file names and the bench lacks. MakeSimulatorFromOption builds
 * a bench from options, an optional state file and the faults and trace taken from the
 * environment.
 */
#include "sim/simulator.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <zstd.h>

#include "formats/atomic_file.h"
#include "sim/state_codec.h"

namespace qk {

namespace {

// A state file starts with the magic of its layout. "QKSIM001": the records follow, each area
// whole. "QKSIM002": a packing byte (0 plain, 1 one zstd frame), the size of the records
// unpacked (64 bits) and the records, each without its blank pages.
constexpr char kWholeMagic[] = "QKSIM001";
constexpr char kPagedMagic[] = "QKSIM002";
// Both magics have this length; the terminating zero is not written to the file.
constexpr size_t kMagicSize = sizeof kWholeMagic - 1;
constexpr uint8_t kPackedPlain = 0;
constexpr uint8_t kPackedZstd = 1;
// The fastest level: the records are mostly program images and repeat little.
constexpr int kZstdLevel = 1;
// The largest state file read and the largest unpacked size accepted (1 GiB), so a damaged size
// field cannot make Unpack allocate without bound.
constexpr uintmax_t kStateLimit = uintmax_t{1} << 30;

std::span<const uint8_t> MagicBytes(const char* magic) {
    return std::span(reinterpret_cast<const uint8_t*>(magic), kMagicSize);
}

// The records as one zstd frame; empty when that would not be smaller.
std::vector<uint8_t> Pack(std::span<const uint8_t> records) {
    // A buffer of ZSTD_compressBound bytes holds the worst-case frame, so only a real error makes
    // compression fail.
    std::vector<uint8_t> packed(ZSTD_compressBound(records.size()));
    const size_t size =
        ZSTD_compress(packed.data(), packed.size(), records.data(), records.size(), kZstdLevel);
    // A frame that is not smaller is dropped: 1000 record bytes that pack to 1000 or more are
    // stored plain, and the caller then writes kPackedPlain.
    if (ZSTD_isError(size) || size >= records.size()) return {};
    packed.resize(size);
    return packed;
}

// One zstd frame, and nothing after it, that unpacks to exactly `size` bytes.
bool Unpack(std::span<const uint8_t> packed, uint64_t size, std::vector<uint8_t>& records,
            std::string& message) {
    // Locating the frame's end first rejects a truncated frame and shows whether any bytes follow
    // it.
    const size_t frame = ZSTD_findFrameCompressedSize(packed.data(), packed.size());
    if (ZSTD_isError(frame)) {
        message = "the file is truncated or its packed records are broken";
        return false;
    }
    if (frame != packed.size()) {
        message = "unexpected bytes after the packed records";
        return false;
    }
    // The size is checked before the buffer is resized. The unknown-size and error values of
    // ZSTD_getFrameContentSize lie far above the limit, so a frame that does not record its size
    // is refused here as well.
    if (size > kStateLimit || ZSTD_getFrameContentSize(packed.data(), packed.size()) != size) {
        message = "the packed records do not have the size the file gives";
        return false;
    }
    records.resize(size);
    const size_t unpacked =
        ZSTD_decompress(records.data(), records.size(), packed.data(), packed.size());
    if (ZSTD_isError(unpacked) || unpacked != size) {
        message = "the packed records are broken";
        return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<CSimInstrument> CSimulator::MakeInstrument(
    InstrumentKind kind, const std::array<uint8_t, 12>& uid) const {
    auto instrument = std::make_unique<CSimInstrument>(kind, uid);
    for (const HandlerInstaller& install : installers_) {
        install(*instrument);
    }
    return instrument;
}

// The instrument's position among those of its own kind, counting from 1 in list order: with WR,
// WR, EMUL, WR the last WR gets 3 and the EMUL gets 1, and an instrument not in the list gets 0.
// Callers that already hold mutex_ (SetFaultPlan, AddInstrument) call it, so mutex_ must allow the
// same thread to lock it again.
size_t CSimulator::ListNumber(const CSimInstrument& instrument) {
    std::lock_guard lock(mutex_);
    size_t number = 0;
    for (const auto& other : instruments_) {
        if (other->Kind() == instrument.Kind()) ++number;
        if (other.get() == &instrument) return number;
    }
    return 0;
}

// The instrument must already be in instruments_; otherwise ListNumber gives it number 0.
void CSimulator::Attach(CSimInstrument& instrument) {
    instrument.SetFaultPlan(faultPlan_, ListNumber(instrument));
    AttachTrace(instrument);
}

void CSimulator::AttachTrace(CSimInstrument& instrument) {
    instrument.SetTrace(trace_,
                        instrument.KindText() + "#" + std::to_string(ListNumber(instrument)));
}

void CSimulator::SetFaultPlan(const SimFaultPlan& plan) {
    std::lock_guard lock(mutex_);
    faultPlan_ = plan;
    // Each instrument starts counting reports again under the number its position gives it.
    for (auto& instrument : instruments_) {
        instrument->SetFaultPlan(faultPlan_, ListNumber(*instrument));
    }
}

void CSimulator::SetTrace(std::shared_ptr<CSimTrace> trace) {
    std::lock_guard lock(mutex_);
    trace_ = std::move(trace);
    for (auto& instrument : instruments_) {
        AttachTrace(*instrument);
    }
}

CSimInstrument& CSimulator::AddInstrument(InstrumentKind kind, const std::array<uint8_t, 12>& uid) {
    std::lock_guard lock(mutex_);
    instruments_.push_back(MakeInstrument(kind, uid));
    Attach(*instruments_.back());
    return *instruments_.back();
}

CSimInstrument* CSimulator::Find(uint8_t kind, const std::array<uint8_t, 12>& uid) {
    for (auto& instrument : instruments_) {
        if (static_cast<uint8_t>(instrument->Kind()) == kind && instrument->Uid() == uid) {
            return instrument.get();
        }
    }
    return nullptr;
}

std::shared_ptr<CSimulator> CSimulator::MakeDefault() { return MakeBench(1); }

std::shared_ptr<CSimulator> CSimulator::MakeBench(size_t perKind) {
    constexpr std::array<uint8_t, 12> kWrUid = {0x51, 0x4B, 0x57, 0x52, 0x00, 0x01,
                                                0x20, 0x26, 0x12, 0x16, 0x00, 0x01};
    constexpr std::array<uint8_t, 12> kEmulUid = {0x51, 0x4B, 0x45, 0x4D, 0x00, 0x01,
                                                  0x20, 0x26, 0x12, 0x16, 0x00, 0x02};
    // Counts out of range are clamped: 0 gives one instrument per kind, and a larger count than
    // allowed gives kMaxSimInstrumentsPerKind.
    perKind = std::clamp<size_t>(perKind, 1, kMaxSimInstrumentsPerKind);
    auto simulator = std::make_shared<CSimulator>();
    // All WR first, then all EMUL: the first of each kind is the default one.
    for (const auto& [kind, first] :
         {std::pair{InstrumentKind::WR, kWrUid}, std::pair{InstrumentKind::EMUL, kEmulUid}}) {
        for (size_t number = 0; number < perKind; ++number) {
            std::array<uint8_t, 12> uid = first;
            // Byte 10 holds the index within the kind, so the UIDs of one kind differ; the first
            // instrument keeps its base UID, whose byte 10 is 0.
            uid[10] = static_cast<uint8_t>(number);
            simulator->AddInstrument(kind, uid);
        }
    }
    return simulator;
}

// The installer runs on the instruments already present and is kept, so MakeInstrument also runs
// it on later ones, including those a state file adds.
void CSimulator::AddHandlerInstaller(HandlerInstaller installer) {
    std::lock_guard lock(mutex_);
    for (auto& instrument : instruments_) {
        installer(*instrument);
    }
    installers_.push_back(std::move(installer));
}

// The pointers are copied under the lock, so callers can go through the list without holding
// mutex_.
std::vector<CSimInstrument*> CSimulator::Instruments() {
    std::lock_guard lock(mutex_);
    std::vector<CSimInstrument*> list;
    for (auto& instrument : instruments_) {
        list.push_back(instrument.get());
    }
    return list;
}

CSimInstrument* CSimulator::FindByPath(const std::string& path) {
    std::lock_guard lock(mutex_);
    for (auto& instrument : instruments_) {
        // Unplugged instruments are skipped, so a path they had does not open.
        if (instrument->Plugged() && instrument->Path() == path) {
            return instrument.get();
        }
    }
    return nullptr;
}

void CSimulator::Unplug(CSimInstrument& instrument) {
    std::lock_guard lock(mutex_);
    instrument.SetPlugged(false);
}

void CSimulator::Plug(CSimInstrument& instrument) {
    std::lock_guard lock(mutex_);
    instrument.SetPlugged(true);
}

// The records are collected under the lock; packing and framing run after it is released. The
// header size is always the unpacked length: 5000 record bytes packed to 800 give packing byte 1,
// size 5000 and 800 bytes after them.
std::vector<uint8_t> CSimulator::SaveStateBytes(bool pack) {
    StateWriter records;
    {
        std::lock_guard lock(mutex_);
        records.U32(static_cast<uint32_t>(instruments_.size()));
        for (auto& instrument : instruments_) {
            records.Blob(instrument->SaveState());
        }
    }
    const std::vector<uint8_t> plain = records.Take();
    const std::vector<uint8_t> packed = pack ? Pack(plain) : std::vector<uint8_t>();
    StateWriter out;
    out.Bytes(MagicBytes(kPagedMagic));
    out.U8(packed.empty() ? kPackedPlain : kPackedZstd);
    out.U64(plain.size());
    out.Bytes(packed.empty() ? plain : packed);
    return out.Take();
}

bool CSimulator::SaveState(const std::filesystem::path& file, std::string& message) {
    const std::vector<uint8_t> bytes = SaveStateBytes();
    return WriteFileAtomically(
        file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), message);
}

bool CSimulator::LoadState(const std::filesystem::path& file, std::string& message) {
    std::string bytes;
    if (!ReadWholeFile(file, bytes, message, kStateLimit)) {
        return false;
    }
    if (!LoadRecords(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
                     message)) {
        message = "simulator state: " + file.string() + ": " + message;
        return false;
    }
    return true;
}

bool CSimulator::LoadState(std::span<const uint8_t> state, std::string& message) {
    if (!LoadRecords(state, message)) {
        message = "simulator state: " + message;
        return false;
    }
    return true;
}

bool CSimulator::LoadRecords(std::span<const uint8_t> state, std::string& message) {
    StateReader in(state);
    std::array<uint8_t, kMagicSize> magic{};
    // The whole layout has only its records after the magic, with no packing byte and no size.
    if (in.Bytes(magic) && std::memcmp(magic.data(), kWholeMagic, kMagicSize) == 0) {
        return TakeRecords(in.TakeRest(), StateFormat::Whole, message);
    }
    uint8_t packing = 0;
    uint64_t size = 0;
    // Anything that does not start with the paged magic, a packing byte of 0 or 1 and a 64-bit
    // size is refused.
    if (std::memcmp(magic.data(), kPagedMagic, kMagicSize) != 0 || !in.U8(packing) ||
        packing > kPackedZstd || !in.U64(size)) {
        message = "not a simulator state file";
        return false;
    }
    const std::span<const uint8_t> rest = in.TakeRest();
    if (packing == kPackedPlain) {
        // Plain records must fill the rest of the file exactly, with no bytes missing and none
        // after them.
        if (rest.size() != size) {
            message = "the records do not have the size the file gives";
            return false;
        }
        return TakeRecords(rest, StateFormat::Paged, message);
    }
    std::vector<uint8_t> records;
    return Unpack(rest, size, records, message) &&
           TakeRecords(records, StateFormat::Paged, message);
}

bool CSimulator::TakeRecords(std::span<const uint8_t> state, StateFormat format,
                             std::string& message) {
    StateReader in(state);
    uint32_t count = 0;
    if (!in.U32(count)) {
        message = "the file is truncated";
        return false;
    }
    struct Record {
        uint8_t kind = 0;
        std::array<uint8_t, 12> uid{};
        std::span<const uint8_t> bytes;
    };
    std::vector<Record> records;
    // All blobs are read before anything is restored. Each blob starts with a kind byte and the
    // 12-byte UID, which pick the instrument it restores.
    for (uint32_t i = 0; i < count; ++i) {
        Record record;
        if (!in.Blob(record.bytes)) {
            message = "the file is truncated";
            return false;
        }
        StateReader head(record.bytes);
        // A kind above 1 is none of InstrumentKind's values.
        if (!head.U8(record.kind) || record.kind > 1 || !head.Bytes(record.uid)) {
            message = "the file holds a broken instrument record";
            return false;
        }
        records.push_back(std::move(record));
    }
    // A count smaller than the records present leaves bytes behind, and the file is refused.
    if (!in.AtEnd()) {
        message = "unexpected bytes after the last instrument record";
        return false;
    }
    std::lock_guard lock(mutex_);
    // Every record is checked against the instrument it restores (a new one as the installers
    // make it) before any is taken, so a file that does not fit changes nothing.
    for (const Record& record : records) {
        const CSimInstrument* target = Find(record.kind, record.uid);
        // A scratch instrument takes the place of one that the file would add, and it is discarded
        // after the check.
        std::unique_ptr<CSimInstrument> scratch;
        if (target == nullptr) {
            scratch = MakeInstrument(static_cast<InstrumentKind>(record.kind), record.uid);
            target = scratch.get();
        }
        if (!target->CheckState(record.bytes, message, format)) {
            return false;
        }
    }
    // Two records of the same kind and UID load into the same instrument, the first one adding it,
    // and the later record wins.
    for (const Record& record : records) {
        CSimInstrument* target = Find(record.kind, record.uid);
        if (target == nullptr) {
            target = &AddInstrument(static_cast<InstrumentKind>(record.kind), record.uid);
        }
        if (!target->LoadState(record.bytes, message, format)) {
            return false;
        }
    }
    return true;
}

// An empty value, "1", a path that does not exist or a path whose check fails gives a fresh bench,
// and an existing path is loaded as a state file. Latency, faults and trace are set after loading,
// so they also reach the instruments the file added.
std::shared_ptr<CSimulator> MakeSimulatorFromOption(
    const std::string& value, const std::vector<CSimulator::HandlerInstaller>& installers,
    std::string& message, const CSimBenchOptions& bench) {
    auto simulator = CSimulator::MakeBench(bench.perKind);
    for (const auto& installer : installers) {
        simulator->AddHandlerInstaller(installer);
    }
    std::error_code error;
    if (!value.empty() && value != "1" && std::filesystem::exists(value, error) &&
        !simulator->LoadState(value, message)) {
        return nullptr;
    }
    for (CSimInstrument* instrument : simulator->Instruments()) {
        instrument->SetLatency(bench.latency);
    }
    simulator->SetFaultPlan(bench.faults);
    simulator->SetTrace(bench.trace);
    return simulator;
}

// An unset QK_SIM_FAULT leaves bench.faults as it was, and an unset or empty QK_SIM_TRACE leaves
// bench.trace; an empty QK_SIM_FAULT still goes to the parser.
bool SimFaultsFromEnvironment(CSimBenchOptions& bench, std::string& message) {
    const char* faults = std::getenv("QK_SIM_FAULT");
    if (faults != nullptr && !ParseSimFaultPlan(faults, bench.faults, message)) {
        message = "QK_SIM_FAULT: " + message;
        return false;
    }
    const char* trace = std::getenv("QK_SIM_TRACE");
    if (trace != nullptr && *trace != '\0') {
        bench.trace = CSimTrace::Open(trace, message);
        if (!bench.trace) {
            message = "QK_SIM_TRACE: " + message;
            return false;
        }
    }
    return true;
}

}  // namespace qk
