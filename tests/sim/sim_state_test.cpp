// The simulator's state file is untrusted input: every area of an instrument record and every
// array of a target record must be exactly what the instrument and its chip have, and a file that
// does not fit is refused with a message and changes nothing on the bench. The file is written
// here field by field, as the format lays it out.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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

// Target records of the four families, with the array sizes of the default chips.
struct FlashTarget {
    std::vector<uint8_t> code = Filled(0x10000, 0x00);
    std::vector<uint8_t> option = Filled(256, 0x00);
    std::vector<uint8_t> data = Filled(128, 0x00);
    std::vector<uint8_t> chipId = Filled(8, 0x00);
    std::vector<uint8_t> password = Filled(8, 0x00);
    std::vector<uint8_t> Bytes() const {
        StateWriter out;
        out.U8(1);
        out.Blob(code);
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
    std::vector<uint8_t> Bytes() const {
        StateWriter out;
        out.U8(1);
        out.Blob(code);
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
    std::vector<uint8_t> Bytes() const {
        StateWriter out;
        out.U8(1);
        out.U32(1);
        out.U8(serial);
        out.Blob(flash);
        out.Blob(option);
        out.Blob(externFlash);
        return out.Take();
    }
};

struct RsicvTarget {
    std::vector<uint8_t> flash = Filled(0x20000, 0xFF);
    std::vector<uint8_t> otp = Filled(0x4000, 0xFF);
    std::vector<uint8_t> Bytes() const {
        StateWriter chip;
        chip.U8(1);
        chip.Blob(flash);
        chip.Blob(otp);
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

    std::vector<uint8_t> Bytes() const {
        StateWriter out;
        out.U8(static_cast<uint8_t>(kind));
        out.Bytes(uid);
        out.Text(firmware);
        out.Text(kind == InstrumentKind::WR ? "WR_IAP V2.0" : "EMUL_IAP V2.0");
        out.U8(0);  // application mode
        out.U8(family);
        out.U64(7);  // reports received
        out.Blob(storage);
        out.Blob(eeprom);
        out.Blob(bootFlash);
        out.Blob(blockArea);
        const std::vector<std::pair<uint8_t, std::vector<uint8_t>>> targets = {
            {0, flash.Bytes()}, {1, otp.Bytes()}, {2, arm.Bytes()}, {4, rsicv.Bytes()}};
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
    std::vector<uint8_t> Bytes() const {
        // The WR record is the same in every file.
        static const std::vector<uint8_t> wr = Wr().Bytes();
        StateWriter out;
        out.Bytes(std::vector<uint8_t>{'Q', 'K', 'S', 'I', 'M', '0', '0', '1'});
        out.U32(static_cast<uint32_t>(2 + after.size()));
        out.Blob(wr);
        out.Blob(emul.Bytes());
        for (const InstrumentRecord& record : after) out.Blob(record.Bytes());
        return out.Take();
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

TEST(SimStateReader, AFileThatFitsRestoresEveryAreaAndTarget) {
    auto simulator = MakeBench();
    std::string message;
    ASSERT_TRUE(simulator->LoadState(BenchFile().Bytes(), message)) << message;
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BenchFile file;
        c.change(file);
        std::string message;
        EXPECT_FALSE(simulator->LoadState(file.Bytes(), message));
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        ASSERT_EQ(simulator->Instruments().size(), 2u);
        EXPECT_EQ(simulator->Instruments()[0]->FirmwareText(), "WR V2.1.0");
        EXPECT_EQ(simulator->Instruments()[1]->FirmwareText(), "EMUL V2.1.0");
    }
    EXPECT_TRUE(Snapshot(*simulator) == before);
}

}  // namespace
}  // namespace qk::test
