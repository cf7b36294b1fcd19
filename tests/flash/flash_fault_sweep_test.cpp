// Fault sweeps of the FLASH operations through the desktop program's core: each fault kind of the
// simulator's plan at every report (or at 50 points spread over the exchange) of the Program
// button, Program, Verify, Read, Erase and Blank check on the EMUL probe, and of Download and the
// Program button on the WR programmer. A faulted run fails with a reason, or passes with the chip,
// read straight from the simulator, holding what the test computes from the code file; the
// project stored before and the chip's option page are never lost, and the waits stay bounded.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/strings.h"
#include "fault_sweep.h"
#include "flash/flash_burner.h"
#include "formats/crc16.h"
#include "sim/flash_sim_handler.h"

namespace qk {
namespace {

using test::SweepBench;
using test::SweepRun;
using OptionArea = std::array<uint8_t, kSimFlashOptionSize>;

// ZF101: a 16 KiB series-0 chip, the whole CODE area erased at once, both option pages erased,
// programmed and verified with it.
constexpr const char* kChip = "ZF101";
constexpr uint32_t kRom = 0x4000;
// A few KiB of code: three 1 KiB sectors, the last one in part.
constexpr uint32_t kFileSize = 0xA40;
// An option byte that makes the probe's read and verify erase option page 0 and write it back.
constexpr uint8_t kRewriteFlag = 0x3E;
constexpr uint8_t kRewriteValue = 0x01;
// Where the kept option pages live in the profile, under the chip's model and JTAG identity.
constexpr const char* kKeptSection = "FlashOptionPages";
constexpr const char* kKeptKey = "ZF101_5A461001";

// Where the WR keeps a downloaded project, and the field that marks it whole.
constexpr uint32_t kStoredInfo = 0x18000;
constexpr uint32_t kStoredOption = 0x1E000;
constexpr uint32_t kStoredCode = 0x20000;
constexpr uint32_t kChecksumField = 0x1B2;

std::vector<uint8_t> FileBytes(uint8_t seed) {
    std::vector<uint8_t> bytes(kFileSize);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>((i * 13 + seed) | 1);
    return bytes;
}

// The CODE area as the file puts it there: byte n at address n, erased (0x00) bytes after it.
std::vector<uint8_t> ExpectedCode(const std::vector<uint8_t>& file) {
    std::vector<uint8_t> code(kRom, 0);
    std::copy(file.begin(), file.end(), code.begin());
    return code;
}

// The option bytes a project of the file gives the chip: the description's initial values, the
// rewrite flag the test sets, and the code CRC in bytes 0x10-0x11.
OptionArea ExpectedOption(const std::vector<uint8_t>& file) {
    OptionArea option{};
    option[0x30] = 0x5A;
    option[0x31] = 0xA5;
    option[0x32] = 0x0F;
    option[0x40] = 0x01;
    option[0x80] = 0x33;
    option[0xC0] = 0x44;
    option[kRewriteFlag] = kRewriteValue;
    const std::vector<uint8_t> code = ExpectedCode(file);
    const uint16_t crc = Crc16Xmodem(code.data(), code.size());
    option[0x10] = static_cast<uint8_t>(crc);
    option[0x11] = static_cast<uint8_t>(crc >> 8);
    return option;
}

// Opens the file as a code file (every sector chosen) and sets the option byte that makes the
// probe rewrite option page 0, as a user does on the chip settings page.
void OpenCode(SweepBench& bench, const std::vector<uint8_t>& file, const std::string& name) {
    const std::filesystem::path path = bench.Folder() / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
    {
        std::lock_guard lock(bench.Window().rec.mutex);
        bench.Window().rec.regionAnswers.push_back([](RegionPrompt&) { return true; });
    }
    ASSERT_TRUE(bench.Open(path));
    auto& flash = dynamic_cast<CFlashBurner&>(*bench.Core().burner());
    flash.optionImage[kRewriteFlag] = kRewriteValue;
    flash.RefreshDisplay();
}

SimFlashChip& ChipOf(SweepBench& bench) { return FlashSimHandler(bench.Instrument())->Chip(); }

// Sets the chip in the socket (under the simulator's lock).
void SetChip(SweepBench& bench, const std::vector<uint8_t>& code, const OptionArea& option) {
    std::lock_guard lock(bench.Simulator().Mutex());
    SimFlashChip& chip = ChipOf(bench);
    std::fill(chip.code.begin(), chip.code.end(), 0);
    std::copy(code.begin(), code.end(), chip.code.begin());
    chip.option = option;
}

// A chip from the line that holds other firmware and other option bytes.
void SetOldChip(SweepBench& bench) {
    std::vector<uint8_t> code(kSimFlashCodeSize);
    OptionArea option{};
    for (size_t i = 0; i < code.size(); ++i) code[i] = static_cast<uint8_t>(0xC3 ^ i);
    for (size_t i = 0; i < option.size(); ++i) option[i] = static_cast<uint8_t>(0x77 + i);
    SetChip(bench, code, option);
}

struct ChipState {
    std::vector<uint8_t> code;  // the CODE area
    OptionArea option{};
    std::array<uint8_t, 8> chipId{};
};

ChipState ChipNow(SweepBench& bench) {
    std::lock_guard lock(bench.Simulator().Mutex());
    const SimFlashChip& chip = ChipOf(bench);
    return {std::vector<uint8_t>(chip.code.begin(), chip.code.begin() + kRom), chip.option,
            chip.chipId};
}

bool Blank(const ChipState& chip) {
    auto zero = [](uint8_t b) { return b == 0; };
    return std::all_of(chip.code.begin(), chip.code.end(), zero) &&
           std::all_of(chip.option.begin(), chip.option.end(), zero);
}

// What the instrument holds: its project storage and its EEPROM.
struct Held {
    std::vector<uint8_t> storage;
    std::vector<uint8_t> eeprom;
};

Held HeldBy(SweepBench& bench) {
    std::lock_guard lock(bench.Simulator().Mutex());
    return {bench.Instrument().Storage(), bench.Instrument().Eeprom()};
}

// Whether the instrument holds `held` now, compared in place (the storage is 1 MiB).
bool HoldsNow(SweepBench& bench, const Held& held) {
    std::lock_guard lock(bench.Simulator().Mutex());
    return bench.Instrument().Storage() == held.storage &&
           bench.Instrument().Eeprom() == held.eeprom;
}

// The stored parameter block carries its own checksum: the mark of a whole project.
bool Marked(const std::vector<uint8_t>& storage) {
    const uint8_t* info = &storage[kStoredInfo];
    const uint16_t field =
        static_cast<uint16_t>(info[kChecksumField] | (info[kChecksumField + 1] << 8));
    return Crc16Xmodem(info, kChecksumField) == field;
}

bool MarkedNow(SweepBench& bench) {
    std::lock_guard lock(bench.Simulator().Mutex());
    return Marked(bench.Instrument().Storage());
}

// A stored project of the file: its code and option bytes where the WR programs them from.
bool StoresProjectOf(const Held& held, const std::vector<uint8_t>& file) {
    const std::vector<uint8_t> code = ExpectedCode(file);
    const OptionArea option = ExpectedOption(file);
    return Marked(held.storage) &&
           std::equal(code.begin(), code.end(), held.storage.begin() + kStoredCode) &&
           std::equal(option.begin(), option.end(), held.storage.begin() + kStoredOption);
}

// The bytes of one section of the memory view ("CODE:", "\r\nOPTION:"): lines "000010: 0A 0B ...".
std::vector<uint8_t> ViewSection(const std::string& view, const std::string& title) {
    std::vector<uint8_t> bytes;
    size_t at = view.find(title);
    if (at == std::string::npos) return bytes;
    at += title.size();
    const size_t end = view.find("\r\n\r\n", at);
    const std::string body =
        view.substr(at, end == std::string::npos ? std::string::npos : end - at);
    size_t line = 0;
    while (line < body.size()) {
        size_t next = body.find("\r\n", line);
        if (next == std::string::npos) next = body.size();
        const size_t colon = body.find(':', line);
        for (size_t p = colon + 1; colon < next && p + 2 < next; p += 3) {
            bytes.push_back(static_cast<uint8_t>(std::stoul(body.substr(p + 1, 2), nullptr, 16)));
        }
        line = next + 2;
    }
    return bytes;
}

// A failed run says why: a line of the burner or the connect check, not only the end line the
// core writes for every failed operation.
bool SaysWhy(const std::string& log) {
    std::vector<std::string> endLines = {"Download failed"};
    for (int id : {str::kErase, str::kBlank, str::kProgram, str::kVerify, str::kRead,
                   str::kAutomaticOperation}) {
        endLines.push_back(txt::OperationEnded(GetString(id, 1033), false, 1033));
    }
    size_t start = 0;
    while (start < log.size()) {
        const size_t end = std::min(log.find('\n', start), log.size());
        const std::string line = log.substr(start, end - start);
        start = end + 1;
        if (std::find(endLines.begin(), endLines.end(), line) != endLines.end()) continue;
        for (const char* word : {"ail", "rror", "失败", "not ", "did not answer"}) {
            if (line.find(word) != std::string::npos) return true;
        }
    }
    return false;
}

void ExpectFailedWithCause(const SweepRun& run) {
    test::ExpectFailedWithReason(run, "failed run");
    EXPECT_TRUE(SaysWhy(run.log)) << run.log;
}

std::string KeptPages(SweepBench& bench) {
    return bench.Core().profile().GetString(kKeptSection, kKeptKey, std::string());
}

// Which option page a run may erase and write back: none; the chip's own (read and verify of a
// series 0/1 chip erase page 0 first); or, for the Program button, the page it has just
// programmed, which its verify step erases and writes back.
enum class Page { Untouched, Chips, Programmed };

// After a faulted run the page is on the chip, or it is kept and the next connect to the chip
// (reading the chip information) writes it back; a page kept is never dropped.
void ExpectOptionPageBack(SweepBench& bench, Page kind, const OptionArea& page,
                          const SweepRun& run) {
    const bool kept = !KeptPages(bench).empty();
    const bool onChip = ChipNow(bench).option == page;
    if (kind == Page::Untouched || (!kept && (onChip || kind == Page::Programmed))) return;
    if (!onChip) {
        EXPECT_EQ(run.result, ResultKind::Fail) << "a PASS with the option page not on the chip";
        EXPECT_NE(run.log.find("is not restored"), std::string::npos) << run.log;
        EXPECT_TRUE(kept) << "the erased option page was dropped";
    }
    {
        std::lock_guard lock(bench.Simulator().Mutex());
        bench.Simulator().SetFaultPlan({});
        if (!bench.Instrument().Plugged()) bench.Simulator().Plug(bench.Instrument());
    }
    const SweepRun next = bench.Run(op::kOptionBytes);
    EXPECT_EQ(next.result, ResultKind::Pass) << next.log;
    EXPECT_EQ(ChipNow(bench).option, page) << "the kept option page did not come back";
    EXPECT_TRUE(KeptPages(bench).empty());
}

// Operations on a chip, what a PASS claims, and the chip they start from.
enum class Claim { HoldsFile, ShowsChip, IsBlank };
enum class Start { Blank, Old, Programmed };

struct ChipOp {
    const char* name;
    uint8_t code;
    Start start;
    Claim claim;
    Page page;
};

const ChipOp kEmulOps[] = {
    {"Program button", op::kAutoProgram, Start::Old, Claim::HoldsFile, Page::Programmed},
    {"Program", op::kProgram, Start::Blank, Claim::HoldsFile, Page::Untouched},
    {"Verify", op::kVerify, Start::Programmed, Claim::HoldsFile, Page::Chips},
    {"Read", op::kRead, Start::Programmed, Claim::ShowsChip, Page::Chips},
    {"Erase", op::kErase, Start::Programmed, Claim::IsBlank, Page::Untouched},
    {"Blank check", op::kBlank, Start::Blank, Claim::IsBlank, Page::Untouched},
};

void ExpectHoldsFile(const ChipState& chip, const std::vector<uint8_t>& file) {
    EXPECT_EQ(chip.code, ExpectedCode(file)) << "a PASS without the file's code on the chip";
    EXPECT_EQ(chip.option, ExpectedOption(file)) << "a PASS without the option bytes on the chip";
}

// The read's view against the chip: the CODE area and the option window (256 option bytes, the
// chip identification at 0x100 and nothing behind it).
void ExpectViewShowsChip(SweepBench& bench, const ChipState& chip) {
    std::string view;
    {
        std::lock_guard lock(bench.Window().rec.mutex);
        view = bench.Window().rec.memoryText;
    }
    std::vector<uint8_t> window(384, 0);
    std::copy(chip.option.begin(), chip.option.end(), window.begin());
    std::copy(chip.chipId.begin(), chip.chipId.end(), window.begin() + 0x100);
    EXPECT_EQ(ViewSection(view, "CODE:"), chip.code) << "a PASS showing other code than the chip's";
    EXPECT_EQ(ViewSection(view, "\r\nOPTION:"), window)
        << "a PASS showing other option bytes than the chip's";
}

// Sweeps one operation on a chip from the chip it starts from: a PASS holds to its claim, a
// FAIL says why, the instrument's storage stays as it was and the option page comes back.
void SweepChipOperation(SweepBench& bench, const ChipOp& op, const std::vector<uint8_t>& file) {
    switch (op.start) {
        case Start::Blank:
            SetChip(bench, {}, OptionArea{});
            break;
        case Start::Old:
            SetOldChip(bench);
            break;
        case Start::Programmed:
            SetChip(bench, ExpectedCode(file), ExpectedOption(file));
            break;
    }
    bench.Baseline();
    const ChipState before = ChipNow(bench);
    const Held heldBefore = HeldBy(bench);
    const OptionArea page = op.page == Page::Programmed ? ExpectedOption(file) : before.option;
    const uint64_t reports = bench.CountReports(op.code);
    for (SimFaultKind kind : test::kSweepFaultKinds) {
        for (uint64_t n : test::SweepPoints(reports)) {
            SCOPED_TRACE(std::string(op.name) + ", " + test::SweepKindName(kind) + " at report " +
                         std::to_string(n) + " of " + std::to_string(reports));
            const SweepRun run = bench.RunWithFault(op.code, {kind, n, 0});
            const ChipState chip = ChipNow(bench);
            if (run.result == ResultKind::Pass) {
                EXPECT_LE(run.waitedMs, test::kSweepWaitBoundMs);
                if (op.claim == Claim::HoldsFile) ExpectHoldsFile(chip, file);
                if (op.claim == Claim::IsBlank) {
                    EXPECT_TRUE(Blank(chip)) << "a PASS on a chip that is not blank";
                }
                if (op.claim == Claim::ShowsChip) ExpectViewShowsChip(bench, chip);
            } else {
                ExpectFailedWithCause(run);
            }
            // Online operations never touch what the instrument stores.
            EXPECT_TRUE(HoldsNow(bench, heldBefore)) << "the instrument's storage changed";
            ExpectOptionPageBack(bench, op.page, page, run);
        }
    }
}

TEST(FlashFaultSweep, EveryProbeOperationFailsWithAReasonOrLeavesWhatItClaims) {
    SweepBench bench(InstrumentKind::EMUL, kChip);
    ASSERT_TRUE(bench.Ready());
    const std::vector<uint8_t> file = FileBytes(0x21);
    OpenCode(bench, file, "code.bin");
    for (const ChipOp& op : kEmulOps) SweepChipOperation(bench, op, file);
}

// The programmer's read of a series 0/1 chip erases option page 0 first and writes it back.
TEST(FlashFaultSweep, TheProgrammersReadShowsTheChipAndGivesItsOptionPageBack) {
    SweepBench bench(InstrumentKind::WR, kChip);
    ASSERT_TRUE(bench.Ready());
    const std::vector<uint8_t> file = FileBytes(0x21);
    OpenCode(bench, file, "code.bin");
    SweepChipOperation(
        bench, {"WR read", op::kRead, Start::Programmed, Claim::ShowsChip, Page::Chips}, file);
}

// The WR programs from the project stored in it: a download of B over A, or the Program button
// that downloads B first, leaves A untouched, B whole or no project, never a mark over parts of
// two; with B already stored the Program button never loses it.
TEST(FlashFaultSweep, TheProgrammerNeverMixesTwoProjectsAndProgramsOnlyAWholeOne) {
    SweepBench bench(InstrumentKind::WR, kChip);
    ASSERT_TRUE(bench.Ready());
    const std::vector<uint8_t> fileA = FileBytes(0x21);
    const std::vector<uint8_t> fileB = FileBytes(0x5C);
    SetOldChip(bench);
    OpenCode(bench, fileA, "a.bin");
    ASSERT_EQ(bench.Run(op::kDownload).result, ResultKind::Pass);
    OpenCode(bench, fileB, "b.bin");
    bench.Baseline();
    const Held heldA = HeldBy(bench);
    ASSERT_TRUE(StoresProjectOf(heldA, fileA));
    const SweepRun whole = bench.Run(op::kDownload);
    ASSERT_EQ(whole.result, ResultKind::Pass) << whole.log;
    const Held heldB = HeldBy(bench);
    ASSERT_TRUE(StoresProjectOf(heldB, fileB));
    bench.Restore();

    struct Route {
        const char* name;
        uint8_t code;
        bool stored;  // B is stored before the run
    };
    const Route routes[] = {
        {"Download of B over A", op::kDownload, false},
        {"Program button, A stored", op::kAutoProgram, false},
        {"Program button, B stored", op::kAutoProgram, true},
    };
    for (const Route& route : routes) {
        if (route.stored) {
            ASSERT_EQ(bench.Run(op::kDownload).result, ResultKind::Pass);
            bench.Baseline();
        }
        const uint64_t reports = bench.CountReports(route.code);
        for (SimFaultKind kind : test::kSweepFaultKinds) {
            for (uint64_t n : test::SweepPoints(reports)) {
                SCOPED_TRACE(std::string(route.name) + ", " + test::SweepKindName(kind) +
                             " at report " + std::to_string(n) + " of " + std::to_string(reports));
                const SweepRun run = bench.RunWithFault(route.code, {kind, n, 0});
                const bool wholeB = HoldsNow(bench, heldB);
                if (route.stored) {
                    EXPECT_TRUE(wholeB) << "the stored project was lost";
                } else if (!wholeB && !HoldsNow(bench, heldA)) {
                    EXPECT_FALSE(MarkedNow(bench)) << "a mark over parts of two projects";
                }
                if (run.result == ResultKind::Pass) {
                    EXPECT_LE(run.waitedMs, test::kSweepWaitBoundMs);
                    EXPECT_TRUE(wholeB) << "a PASS without project B whole in storage";
                    if (route.code == op::kAutoProgram) ExpectHoldsFile(ChipNow(bench), fileB);
                } else {
                    ExpectFailedWithCause(run);
                }
            }
        }
    }
}

}  // namespace
}  // namespace qk
