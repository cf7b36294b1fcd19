// The simulated OTP/MTP instrument checks what a real one would: a stored MTP project whose
// signature or file checksum does not match its sections is not programmed, a chip answers
// power-on only with its own access bytes or model byte, takes only its own feature block and
// programming algorithm, and the special MTP model's EEPROM is read by word address.
#include <gtest/gtest.h>

#include <fstream>

#include "otp/otp_fixture.h"

namespace qk {
namespace {

using test::OtpBench;

// CMD_PROGRAM sent straight to the instrument: its result report (byte 0 = 0: programmed; 1 and
// a result code: refused).
HidReport ProgramOnItsOwn(OtpBench& b) {
    b.Handler().NewChip();
    HidOutReport request{};
    request[1] = 0x42;
    HidReport started{}, result{};
    EXPECT_TRUE(b.instrument->Receive(request));
    EXPECT_TRUE(b.instrument->TakeReply(started));
    EXPECT_EQ(started[0], 0);
    EXPECT_TRUE(b.instrument->TakeReply(result));
    return result;
}

TEST(OtpSimPeer, StoredMtpProjectIsProgrammedOnlyWhenItsCheckValuesHold) {
    // Storage of a downloaded ZA202 project (2K words, a configuration table, 128 EEPROM bytes).
    const struct {
        const char* part;
        uint32_t address;  // -1: nothing changed
    } cases[] = {
        {"nothing", 0xFFFFFFFF},
        {"configuration table word 0", 0x00020},
        {"chip signature", 0x00820},
        {"calibration header", 0x00822},
        {"parameter block byte 12", 0x0580C},
        {"EEPROM byte 5", 0x05815},
        {"code word 0x100", 0x10200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.part);
        OtpBench b(InstrumentKind::EMUL, "ZA202");
        b.LoadPattern(0x800, 7);
        for (size_t i = 0; i < 128; ++i) b.burner->eeprom[i] = static_cast<uint8_t>(3 * i);
        b.burner->HEAD[0] |= 0x04;  // the signature covers the EEPROM too
        ASSERT_TRUE(b.Attach());
        ASSERT_TRUE(b.burner->Download()) << b.window.LogTextNow();
        if (c.address != 0xFFFFFFFF) b.instrument->Storage()[c.address] ^= 0x01;
        const HidReport result = ProgramOnItsOwn(b);
        if (c.address == 0xFFFFFFFF) {
            EXPECT_EQ(result[0], 0);
            EXPECT_EQ(b.Chip().code[0x100], b.burner->Word(0x100));
        } else {
            EXPECT_EQ(result[0], 1);
            EXPECT_EQ(result[1], 9) << "Err.9: the burn file did not load";
        }
    }
}

TEST(OtpSimPeer, ChipAnswersPowerOnOnlyWithItsOwnBytes) {
    const struct {
        const char* chip;
        bool own;
    } cases[] = {{"ZO101", true}, {"ZO101", false}, {"ZA201", true}, {"ZA201", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.chip) + (c.own ? ", its own model" : ", another model"));
        OtpBench b(InstrumentKind::EMUL, c.chip);
        // ZO101 powers on with 5A A5 01 02 03; ZA201 has model byte 3.
        if (b.burner->IsMtp()) {
            b.Chip().model = c.own ? 3 : 4;
            b.Chip().chipId = b.burner->HEAD[head::kChipId2];
        } else {
            b.Chip().password = c.own ? std::array<uint8_t, 5>{0x5A, 0xA5, 0x01, 0x02, 0x03}
                                      : std::array<uint8_t, 5>{0x5A, 0xA5, 0x01, 0x02, 0x04};
        }
        ASSERT_TRUE(b.Attach());
        EXPECT_EQ(b.burner->ReadChip(), c.own) << b.window.LogTextNow();
        EXPECT_EQ(b.window.LogContains("Failed to PowerOn!"), !c.own);
    }
}

// The instrument drives the chip with the algorithm the download left in the parameter area
// (1 OTP, 6 the special OTP model, 3 MTP, 5 the special MTP model); a chip that takes another one
// does not answer and the probe reports no chip placed (result 1).
TEST(OtpSimPeer, ChipIsProgrammedOnlyWithItsOwnAlgorithm) {
    const struct {
        const char* chip;
        uint8_t socketAlgorithm;
        bool programmed;
    } cases[] = {{"ZO101", 1, true}, {"ZO101", 6, false}, {"ZO102", 6, true}, {"ZO102", 1, false},
                 {"ZA201", 3, true}, {"ZA201", 5, false}, {"ZA101", 5, true}, {"ZA101", 3, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.chip) + " into a chip of algorithm " +
                     std::to_string(c.socketAlgorithm));
        OtpBench b(InstrumentKind::EMUL, c.chip);
        b.LoadPattern(0x100, 3);
        b.Chip().algorithm = c.socketAlgorithm;
        ASSERT_TRUE(b.Attach());
        EXPECT_EQ(b.burner->AutoProgram(), c.programmed) << b.window.LogTextNow();
        EXPECT_EQ(b.window.LogContains(
                      "Err.1, placement error: no chip is placed, or the chip is damaged."),
                  !c.programmed);
        EXPECT_EQ(b.Chip().code[0x10] == b.burner->Word(0x10), c.programmed);
    }
}

// The feature block a read starts with must be the socket chip's: the first 32 bytes of its
// interface file. Another chip's block is refused, and the read stops before power-on.
TEST(OtpSimPeer, ChipTakesOnlyTheFeatureBlockOfItsInterfaceFile) {
    const struct {
        const char* socket;
        const char* selected;
    } cases[] = {{"ZO101", "ZO101"}, {"ZO201", "ZO101"}, {"ZA201", "ZA201"}, {"ZA202", "ZA201"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.selected) + " read from a " + c.socket);
        const bool own = std::string(c.socket) == c.selected;
        OtpBench b(InstrumentKind::EMUL, c.selected);
        std::ifstream cif(OtpCifPath(test::BuiltDevFolder(), b.burner->IsMtp(), c.socket),
                          std::ios::binary);
        std::array<uint8_t, 32> feature{};
        ASSERT_TRUE(cif.read(reinterpret_cast<char*>(feature.data()), feature.size()));
        b.Chip().feature = feature;
        if (b.burner->IsMtp()) b.Chip().chipId = b.burner->HEAD[head::kChipId2];
        ASSERT_TRUE(b.Attach());
        EXPECT_EQ(b.burner->ReadChip(), own) << b.window.LogTextNow();
        EXPECT_EQ(b.window.LogContains("Failed to SendCmd(m_byFeature)!"), !own);
        EXPECT_EQ(b.transport->Of(0x20).size(), own ? 1u : 0u);
    }
}

// Every chip model of the catalogue, in a socket chip that takes only its own feature block,
// access bytes or model byte, identification byte and algorithm: the host's program and read
// both pass and the chip holds the words loaded.
TEST(OtpSimPeer, EveryModelIsProgrammedAndReadByAChipThatTakesOnlyItsOwnBytes) {
    const struct {
        const char* chip;
        uint8_t algorithm;
        std::array<uint8_t, 5> password;  // OTP
        uint8_t model;                    // MTP
        uint8_t chipId;
    } cases[] = {
        {"ZO101", 1, {0x5A, 0xA5, 0x01, 0x02, 0x03}, 0, 0x61},
        {"ZO102", 6, {}, 0, 0x62},
        {"ZO201", 1, {}, 0, 0x71},
        {"ZA101", 5, {}, 1, 0x81},
        {"ZA102", 3, {}, 2, 0x82},
        {"ZA201", 3, {}, 3, 0x91},
        {"ZA202", 3, {}, 4, 0x92},
        {"ZA203", 3, {}, 5, 0x93},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chip);
        OtpBench b(InstrumentKind::EMUL, c.chip);
        const bool mtp = b.burner->IsMtp();
        std::ifstream cif(OtpCifPath(test::BuiltDevFolder(), mtp, c.chip), std::ios::binary);
        std::array<uint8_t, 32> feature{};
        ASSERT_TRUE(cif.read(reinterpret_cast<char*>(feature.data()), feature.size()));
        SimOtpChip& chip = b.Chip();
        chip.feature = feature;
        chip.algorithm = c.algorithm;
        chip.chipId = c.chipId;
        if (mtp) {
            chip.model = c.model;
        } else {
            chip.password = c.password;
        }
        b.LoadPattern(0x400, 11);
        ASSERT_TRUE(b.Attach());
        ASSERT_TRUE(b.burner->AutoProgram()) << b.window.LogTextNow();
        ASSERT_TRUE(b.burner->ReadChip()) << b.window.LogTextNow();
        for (size_t n : {size_t{0}, size_t{0x155}, size_t{0x3FF}}) {
            EXPECT_EQ(chip.code[n], b.burner->Word(n)) << "word " << n;
        }
    }
}

// ZA101, the special MTP model: the read asks for its 512 EEPROM bytes 32 at a time by word
// address (0, 16, 32, ...), and gets every byte once.
TEST(OtpSimPeer, SpecialModelEepromIsReadByWordAddress) {
    OtpBench b(InstrumentKind::EMUL, "ZA101");
    b.burner->mtpParam[0] = 0x00;  // its EEPROM size comes with the project: 512 bytes
    b.burner->mtpParam[1] = 0x02;
    for (size_t i = 0; i < 512; ++i) b.burner->eeprom[i] = static_cast<uint8_t>(i * 7 + i / 256);
    ASSERT_TRUE(b.Attach());
    ASSERT_TRUE(b.burner->AutoProgram()) << b.window.LogTextNow();
    ASSERT_TRUE(b.burner->ReadChip()) << b.window.LogTextNow();
    const std::vector<uint8_t> chip(b.Chip().eeprom.begin(), b.Chip().eeprom.begin() + 512);
    EXPECT_EQ(b.Mtp().readEeprom, chip);
    EXPECT_EQ(chip[300], static_cast<uint8_t>(300 * 7 + 1));
}

}  // namespace
}  // namespace qk
