// The simulator's state file is untrusted input: every area of an instrument record and every
// array of a target record must be exactly what the instrument and its chip have, and a file that
// does not fit is refused with a message and changes nothing on the bench. The file is written
// here field by field, as the format lays it out: in the first layout (every byte of every area)
// that older versions wrote and in the paged one (blank pages left out, the records plain or
// packed with zstd).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <zstd.h>

#include "sim/arm_sim_handler.h"
#include "sim/flash_sim_handler.h"
#include "sim/otp_sim_handler.h"
#include "sim/rsicv_sim_handler.h"
#include "sim/sim_families.h"
#include "sim/simulator.h"
#include "sim/state_codec.h"

namespace qk::test {
namespace {

// The UIDs of the default bench's WR and EMUL.
constexpr std::array<uint8_t, 12> kWrUid = {0x51, 0x4B, 0x57, 0x52, 0x00, 0x01,
                                            0x20, 0x26, 0x12, 0x16, 0x00, 0x01};
constexpr std::array<uint8_t, 12> kEmulUid = {0x51, 0x4B, 0x45, 0x4D, 0x00, 0x01,
                                              0x20, 0x26, 0x12, 0x16, 0x00, 0x02};

std::vector<uint8_t> Filled(size_t size, uint8_t value) {
    return std::vector<uint8_t>(size, value);
}

// The layouts of the state file: every area whole ("QKSIM001", target records of version 1)
// or without blank pages ("QKSIM002", version 2).
enum class Layout { Whole, Paged };

// An area as the layout holds it. Paged: the size, the blank value, the number of pages stored
// and each page of 1024 bytes that holds anything but the blank value, as its number and bytes.
void PutArea(StateWriter& out, Layout layout, const std::vector<uint8_t>& data, uint8_t blank) {
    if (layout == Layout::Whole) {
        out.Blob(data);
        return;
    }
    std::vector<size_t> pages;
    for (size_t page = 0; page * 1024 < data.size(); ++page) {
        const size_t end = std::min(data.size(), (page + 1) * 1024);
        if (std::any_of(data.begin() + page * 1024, data.begin() + end,
                        [blank](uint8_t b) { return b != blank; })) {
            pages.push_back(page);
        }
    }
    out.U32(static_cast<uint32_t>(data.size()));
    out.U8(blank);
    out.U32(static_cast<uint32_t>(pages.size()));
    for (size_t page : pages) {
        out.U32(static_cast<uint32_t>(page));
        const size_t end = std::min(data.size(), (page + 1) * 1024);
        out.Bytes(std::span(data).subspan(page * 1024, end - page * 1024));
    }
}

uint8_t VersionOf(Layout layout) { return layout == Layout::Whole ? 1 : 2; }

// Target records of the four families, with the array sizes of the default chips.
struct FlashTarget {
    std::vector<uint8_t> code = Filled(0x10000, 0x00);
    std::vector<uint8_t> option = Filled(256, 0x00);
    std::vector<uint8_t> data = Filled(128, 0x00);
    std::vector<uint8_t> chipId = Filled(8, 0x00);
    std::vector<uint8_t> password = Filled(8, 0x00);
    std::vector<uint8_t> Bytes(Layout layout) const {
        StateWriter out;
        out.U8(VersionOf(layout));
        PutArea(out, layout, code, 0x00);
        out.Blob(option);
        out.Blob(data);
        out.Blob(chipId);
        out.U8(0);
        out.Blob(password);
        out.U8(0);
        out.U8(1);
        return out.Take();
    }
};

struct OtpTarget {
    std::vector<uint8_t> code = Filled(2 * 0x8000, 0xFF);
    std::vector<uint8_t> option = Filled(2 * 64, 0xFF);
    std::vector<uint8_t> eeprom = Filled(2048, 0xFF);
    std::vector<uint8_t> param = Filled(0x120, 0x00);
    std::vector<uint8_t> Bytes(Layout layout) const {
        StateWriter out;
        out.U8(VersionOf(layout));
        PutArea(out, layout, code, 0xFF);
        out.Blob(option);
        out.Blob(eeprom);
        out.U8(0);  // no fixed chip identification
        out.U8(0);
        out.U32(0);  // times this chip was programmed
        out.Blob(param);
        for (int counter = 0; counter < 4; ++counter) out.U32(0);
        return out.Take();
    }
};

struct ArmTarget {
    uint8_t serial = 0;  // QK32F030: 64 KB flash, 16 option bytes, no external flash
    std::vector<uint8_t> flash = Filled(0x10000, 0xFF);
    std::vector<uint8_t> option = Filled(16, 0xFF);
    std::vector<uint8_t> externFlash;
    std::vector<uint8_t> Bytes(Layout layout) const {
        StateWriter out;
        out.U8(VersionOf(layout));
        out.U32(1);
        out.U8(serial);
        PutArea(out, layout, flash, 0xFF);
        out.Blob(option);
        PutArea(out, layout, externFlash, 0xFF);
        return out.Take();
    }
};

struct RsicvTarget {
    std::vector<uint8_t> flash = Filled(0x20000, 0xFF);
    std::vector<uint8_t> otp = Filled(0x4000, 0xFF);
    std::vector<uint8_t> Bytes(Layout layout) const {
        StateWriter chip;
        chip.U8(VersionOf(layout));
        PutArea(chip, layout, flash, 0xFF);
        PutArea(chip, layout, otp, 0xFF);
        StateWriter out;
        out.U8(1);
        out.Blob(chip.Take());
        out.Bytes(Filled(1024, 0x00));
        return out.Take();
    }
};

struct InstrumentRecord {
    InstrumentKind kind = InstrumentKind::EMUL;
    std::array<uint8_t, 12> uid = kEmulUid;
    std::string firmware = "EMUL V2.1.0";
    uint8_t family = 0xFF;
    std::vector<uint8_t> storage = Filled(0x100000, 0xFF);  // a WR's holds 4 MB
    std::vector<uint8_t> eeprom = Filled(0x10000, 0xFF);
    std::vector<uint8_t> bootFlash = Filled(0x3B000, 0xFF);
    std::vector<uint8_t> blockArea = Filled(0x10000, 0xFF);
    FlashTarget flash;
    OtpTarget otp;
    ArmTarget arm;
    RsicvTarget rsicv;

    std::vector<uint8_t> Bytes(Layout layout) const {
        StateWriter out;
        out.U8(static_cast<uint8_t>(kind));
        out.Bytes(uid);
        out.Text(firmware);
        out.Text(kind == InstrumentKind::WR ? "WR_IAP V2.0" : "EMUL_IAP V2.0");
        out.U8(0);  // application mode
        out.U8(family);
        out.U64(7);  // reports received
        for (const std::vector<uint8_t>* area : {&storage, &eeprom, &bootFlash, &blockArea}) {
            PutArea(out, layout, *area, 0xFF);
        }
        const std::vector<std::pair<uint8_t, std::vector<uint8_t>>> targets = {
            {0, flash.Bytes(layout)},
            {1, otp.Bytes(layout)},
            {2, arm.Bytes(layout)},
            {4, rsicv.Bytes(layout)}};
        out.U32(static_cast<uint32_t>(targets.size()));
        for (const auto& [code, bytes] : targets) {
            out.U8(code);
            out.Blob(bytes);
        }
        return out.Take();
    }
};

// A state file of the default bench's WR and EMUL, each changed, and further records after them.
struct BenchFile {
    BenchFile() {
        emul.firmware = "EMUL V7.7.7";
        emul.storage[0x10] = 0x34;
        emul.flash.code[0x100] = 0xA5;
        emul.otp.code[0] = 0x3C;
        emul.arm.flash[0] = 0x5A;
        emul.rsicv.flash[0] = 0x69;
    }
    static InstrumentRecord Wr() {
        InstrumentRecord wr;
        wr.kind = InstrumentKind::WR;
        wr.uid = kWrUid;
        wr.firmware = "WR V7.7.7";
        wr.storage = Filled(0x400000, 0xFF);
        wr.storage[0x20000] = 0x12;
        return wr;
    }
    // The file in the given layout; a paged one with its records plain or as one zstd frame.
    std::vector<uint8_t> Bytes(Layout layout = Layout::Whole, bool packed = false) const {
        // The WR record is the same in every file of a layout.
        static const std::vector<uint8_t> wrWhole = Wr().Bytes(Layout::Whole);
        static const std::vector<uint8_t> wrPaged = Wr().Bytes(Layout::Paged);
        StateWriter records;
        records.U32(static_cast<uint32_t>(2 + after.size()));
        records.Blob(layout == Layout::Whole ? wrWhole : wrPaged);
        records.Blob(emul.Bytes(layout));
        for (const InstrumentRecord& record : after) records.Blob(record.Bytes(layout));
        std::vector<uint8_t> plain = records.Take();
        StateWriter out;
        if (layout == Layout::Whole) {
            out.Bytes(std::vector<uint8_t>{'Q', 'K', 'S', 'I', 'M', '0', '0', '1'});
            out.Bytes(plain);
            return out.Take();
        }
        out.Bytes(std::vector<uint8_t>{'Q', 'K', 'S', 'I', 'M', '0', '0', '2'});
        out.U8(packed ? 1 : 0);
        out.U64(plain.size());
        out.Bytes(packed ? Zstd(plain) : plain);
        return out.Take();
    }

    static std::vector<uint8_t> Zstd(const std::vector<uint8_t>& plain) {
        std::vector<uint8_t> frame(ZSTD_compressBound(plain.size()));
        frame.resize(ZSTD_compress(frame.data(), frame.size(), plain.data(), plain.size(), 3));
        return frame;
    }

    InstrumentRecord emul;
    std::vector<InstrumentRecord> after;
};

std::shared_ptr<CSimulator> MakeBench() {
    auto simulator = CSimulator::MakeDefault();
    simulator->AddHandlerInstaller(InstallFamilyHandlers);
    return simulator;
}

std::vector<std::vector<uint8_t>> Snapshot(CSimulator& simulator) {
    std::vector<std::vector<uint8_t>> states;
    for (CSimInstrument* instrument : simulator.Instruments()) {
        states.push_back(instrument->SaveState());
    }
    return states;
}

// The three forms of a file: the first layout (as earlier versions wrote it), the paged one
// plain and packed.
struct Form {
    const char* name;
    Layout layout;
    bool packed;
};
constexpr Form kForms[] = {{"every area whole", Layout::Whole, false},
                           {"paged, plain", Layout::Paged, false},
                           {"paged, packed", Layout::Paged, true}};

TEST(SimStateReader, AFileThatFitsRestoresEveryAreaAndTarget) {
    for (const Form& form : kForms) {
        SCOPED_TRACE(form.name);
        auto simulator = MakeBench();
        std::string message;
        ASSERT_TRUE(simulator->LoadState(BenchFile().Bytes(form.layout, form.packed), message))
            << message;
        ASSERT_EQ(simulator->Instruments().size(), 2u);
        CSimInstrument& wr = *simulator->Instruments()[0];
        CSimInstrument& emul = *simulator->Instruments()[1];
        EXPECT_EQ(wr.FirmwareText(), "WR V7.7.7");
        EXPECT_EQ(wr.Storage()[0x20000], 0x12);
        EXPECT_EQ(emul.FirmwareText(), "EMUL V7.7.7");
        EXPECT_EQ(emul.ReportCount(), 7u);
        EXPECT_EQ(emul.Storage()[0x10], 0x34);
        EXPECT_EQ(FlashSimHandler(emul)->Chip().code[0x100], 0xA5);
        EXPECT_EQ(OtpSimHandler(emul)->Chip().code[0], 0xFF3C);
        EXPECT_EQ(ArmSimHandler(emul)->Chip(0)->flash[0], 0x5A);
        EXPECT_EQ(RsicvSimHandler(emul)->Chip().Flash()[0], 0x69);
        EXPECT_EQ(RsicvSimHandler(emul)->Chip().Flash()[1], 0xFF);
        EXPECT_EQ(FlashSimHandler(emul)->Chip().code[0x101], 0x00);
    }
}

TEST(SimStateReader, AnAreaOrArrayThatDoesNotFitIsRefusedAndChangesNothing) {
    struct Case {
        const char* what;
        std::function<void(BenchFile&)> change;
        const char* message;
    };
    const Case cases[] = {
        {"storage shrunk to 16 bytes", [](BenchFile& f) { f.emul.storage.resize(16); },
         "the project storage of EMUL"},
        {"storage one byte longer", [](BenchFile& f) { f.emul.storage.push_back(0xFF); },
         "the project storage of EMUL"},
        {"a second WR record with an EMUL's storage",
         [](BenchFile& f) {
             InstrumentRecord wr = BenchFile::Wr();
             wr.storage.resize(0x100000);
             f.after.push_back(wr);
         },
         "the project storage of WR"},
        {"a family code no \"Choice\" takes", [](BenchFile& f) { f.emul.family = 7; },
         "the record of EMUL 514b454d0001202612160002 does not fit the instrument"},
        {"EEPROM empty", [](BenchFile& f) { f.emul.eeprom.clear(); }, "the EEPROM of EMUL"},
        {"boot flash one byte short", [](BenchFile& f) { f.emul.bootFlash.pop_back(); },
         "the boot flash of EMUL"},
        {"block area grown", [](BenchFile& f) { f.emul.blockArea.resize(0x10020, 0xFF); },
         "the block area of EMUL"},
        {"FLASH chip code halved", [](BenchFile& f) { f.emul.flash.code.resize(0x8000); },
         "the target of family 0 of EMUL"},
        {"OTP chip code of 16 bytes", [](BenchFile& f) { f.emul.otp.code.resize(16); },
         "the target of family 1 of EMUL"},
        {"OTP chip EEPROM grown", [](BenchFile& f) { f.emul.otp.eeprom.resize(4096, 0xFF); },
         "the target of family 1 of EMUL"},
        {"ARM chip flash one sector short",
         [](BenchFile& f) { f.emul.arm.flash.resize(0x10000 - 0x400); },
         "the target of family 2 of EMUL"},
        {"ARM external flash on a chip without one",
         [](BenchFile& f) { f.emul.arm.externFlash = Filled(0x100, 0xFF); },
         "the target of family 2 of EMUL"},
        {"RISC-V chip OTP shrunk", [](BenchFile& f) { f.emul.rsicv.otp.resize(0x2000); },
         "the target of family 4 of EMUL"},
        {"a new instrument with a short storage",
         [](BenchFile& f) {
             InstrumentRecord added;
             added.uid[10] = 0x09;
             added.storage.resize(16);
             f.after.push_back(added);
         },
         "the project storage of EMUL 514b454d0001202612160902"},
    };
    // A refused file changes nothing, so every case starts from the same bench; each file
    // begins with records that would change the firmware texts, and the whole bench is compared
    // at the end.
    auto simulator = MakeBench();
    const std::vector<std::vector<uint8_t>> before = Snapshot(*simulator);
    for (const Form& form : kForms) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(form.name) + ": " + c.what);
            BenchFile file;
            c.change(file);
            std::string message;
            EXPECT_FALSE(simulator->LoadState(file.Bytes(form.layout, form.packed), message));
            EXPECT_NE(message.find(c.message), std::string::npos) << message;
            ASSERT_EQ(simulator->Instruments().size(), 2u);
            EXPECT_EQ(simulator->Instruments()[0]->FirmwareText(), "WR V2.1.0");
            EXPECT_EQ(simulator->Instruments()[1]->FirmwareText(), "EMUL V2.1.0");
        }
    }
    EXPECT_TRUE(Snapshot(*simulator) == before);
}

// Offsets in a paged file of the default bench: the magic (8), the packing byte, the size of
// the records (8), their count (4), the WR record's size (4), its kind and UID (13), its texts
// ("WR V7.7.7", "WR_IAP V2.0": 4 + 9 and 4 + 11), mode, family and report count (10); then its
// project storage.
constexpr size_t kPacking = 8;
constexpr size_t kRecordsSize = 9;
constexpr size_t kWrStorage = 17 + 4 + 4 + 13 + 13 + 15 + 10;

void PutLe32At(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

TEST(SimStateReader, APagedFileThatDoesNotHoldTogetherIsRefusedAndChangesNothing) {
    // The WR's storage holds one page, number 0x80 (0x20000 / 1024), after the size and blank.
    constexpr size_t kStoredPages = kWrStorage + 5;
    constexpr size_t kFirstPage = kStoredPages + 4;
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> change;
        const char* message;
    };
    const Case plain[] = {
        {"the WR storage's page number past its end",
         [](std::vector<uint8_t>& f) { PutLe32At(f, kFirstPage, 0x1000); }, "is truncated"},
        {"more pages stored than the storage has",
         [](std::vector<uint8_t>& f) { PutLe32At(f, kStoredPages, 0x1001); }, "is truncated"},
        {"a packing byte of 2", [](std::vector<uint8_t>& f) { f[kPacking] = 2; },
         "not a simulator state file"},
        {"one byte after the records", [](std::vector<uint8_t>& f) { f.push_back(0); },
         "do not have the size the file gives"},
        {"the records one byte short", [](std::vector<uint8_t>& f) { f.pop_back(); },
         "do not have the size the file gives"},
        {"the header cut after its magic", [](std::vector<uint8_t>& f) { f.resize(12); },
         "not a simulator state file"},
    };
    const Case packed[] = {
        {"a byte after the frame", [](std::vector<uint8_t>& f) { f.push_back(0); },
         "unexpected bytes after the packed records"},
        {"the frame cut short", [](std::vector<uint8_t>& f) { f.resize(f.size() - 3); },
         "truncated"},
        {"a size one larger than the frame holds",
         [](std::vector<uint8_t>& f) { ++f[kRecordsSize]; }, "do not have the size"},
    };
    auto simulator = MakeBench();
    const std::vector<std::vector<uint8_t>> before = Snapshot(*simulator);
    const auto refuse = [&simulator](const Case& c, std::vector<uint8_t> file) {
        SCOPED_TRACE(c.what);
        c.change(file);
        std::string message;
        EXPECT_FALSE(simulator->LoadState(file, message));
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    };
    const std::vector<uint8_t> plainFile = BenchFile().Bytes(Layout::Paged, false);
    // The offsets above hold what they name.
    ASSERT_EQ(plainFile[kFirstPage], 0x80);
    ASSERT_EQ(plainFile[kStoredPages], 1);
    for (const Case& c : plain) refuse(c, plainFile);
    for (const Case& c : packed) refuse(c, BenchFile().Bytes(Layout::Paged, true));
    EXPECT_TRUE(Snapshot(*simulator) == before);
}

TEST(SimStateWriter, AFileHoldsWhatWasWrittenAndReadsBackTheSame) {
    auto saved = MakeBench();
    CSimInstrument& emul = *saved->Instruments()[1];
    // Two separate pages of the storage, the last byte of the boot flash, a chip's code.
    for (size_t i = 0; i < 0x10000; ++i) emul.Storage()[0x4000 + i] = static_cast<uint8_t>(i * 7);
    emul.Storage()[0xFFFFF] = 0x00;
    emul.BootFlash().back() = 0x12;
    FlashSimHandler(emul)->Chip().code[0x200] = 0x34;
    const std::vector<uint8_t> packed = saved->SaveStateBytes();
    const std::vector<uint8_t> plain = saved->SaveStateBytes(false);
    EXPECT_EQ(packed[kPacking], 1);
    EXPECT_EQ(plain[kPacking], 0);
    // The blank pages are left out: of the megabytes of the two instruments, the records hold
    // little more than the 64 KiB written.
    EXPECT_LT(plain.size(), 0x20000u);
    EXPECT_LT(packed.size(), plain.size());
    for (const auto* file : {&packed, &plain}) {
        auto loaded = MakeBench();
        std::string message;
        ASSERT_TRUE(loaded->LoadState(*file, message)) << message;
        EXPECT_TRUE(Snapshot(*loaded) == Snapshot(*saved));
        EXPECT_EQ(loaded->Instruments()[1]->Storage()[0x4001], 7);
        EXPECT_EQ(loaded->Instruments()[1]->BootFlash().back(), 0x12);
    }
}

}  // namespace
}  // namespace qk::test
