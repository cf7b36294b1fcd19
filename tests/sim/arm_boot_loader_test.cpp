// The simulated chip boot loader as a strict peer: every byte below is written from the
// published USART boot-loader protocol, not from the host code.
#include "sim/arm_boot_loader.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "burner/usb_package.h"
#include "sim/arm_isp_relay.h"
#include "sim/simulator.h"

namespace qk {
namespace {

using Bytes = std::vector<uint8_t>;
using Frames = std::vector<Bytes>;

// The byte every accepted step is expected to return: the acknowledgement, as the read test's "the
// ACK, then the data" message shows; nack is the byte for every refusal.
constexpr uint8_t y = 0x79;
constexpr uint8_t nack = 0x1F;

// Each test gets a fresh fixture, so every test starts with an unsynchronised chip whose 16 KiB
// flash is fully erased.
class BootLoaderTest : public testing::Test {
protected:
    // Returns every burst the chip sends for these bytes; the result is empty while the chip still
    // waits for more of a frame.
    Frames Feed(const Bytes& bytes) { return chip.Feed(bytes); }
    // Feeds and expects a single burst back.
    Bytes Answer(const Bytes& bytes) {
        // EXPECT rather than ASSERT, so a wrong burst count is recorded but the first burst, or
        // nothing, is still returned.
        const Frames frames = Feed(bytes);
        EXPECT_EQ(frames.size(), 1u);
        return frames.empty() ? Bytes{} : frames[0];
    }
    // An ASSERT inside a void helper only leaves the helper; the calling test goes on after a
    // failed synchronisation.
    void Synchronise() { ASSERT_EQ(Answer({0x7F}), Bytes{y}); }

    // 0x4000 bytes from 0x08000000 puts the last valid address at 0x08003FFF; Flash() is indexed
    // from 0 relative to flashBase.
    CSimArmBootLoader chip{SimBootLoaderModel{.flashBase = 0x08000000, .flashSize = 0x4000}};
};

TEST_F(BootLoaderTest, WaitsForTheSynchronisationThenAnswersGetVersion) {
    // Even a complete, correctly complemented command yields nothing before the synchronisation
    // byte.
    EXPECT_TRUE(Feed({0x01, 0xFE, 0x55}).empty()) << "nothing is a command before 0x7F";
    Synchronise();
    // Every command byte is followed by its complement, here 0x01 ^ 0xFE = 0xFF; the answer both
    // starts and ends with the acknowledgement.
    EXPECT_EQ(Answer({0x01, 0xFE}), (Bytes{y, 0x31, 0x00, 0x00, y}));
    EXPECT_EQ(Answer({0x02, 0xFD}), (Bytes{y, 0x01, 0x04, 0x13, y}));
    // 0x01 ^ 0xFF = 0xFE, not 0xFF, so the pair is refused.
    EXPECT_EQ(Answer({0x01, 0xFF}), Bytes{nack}) << "wrong complement";
    EXPECT_TRUE(Feed({0x7F}).empty()) << "0x7F after the synchronisation waits for a complement";
    // The first 0x7F was taken as a command byte; a second 0x7F is not its complement (0x80), so
    // the pair is refused.
    EXPECT_EQ(Answer({0x7F}), Bytes{nack});
    // The complement is right here (0x63 ^ 0x9C = 0xFF), so the refusal comes from the command
    // itself.
    EXPECT_EQ(Answer({0x63, 0x9C}), Bytes{nack}) << "a command this chip does not know";
}

TEST_F(BootLoaderTest, WriteThenReadBackInPiecesOfAnySplit) {
    Synchronise();
    EXPECT_EQ(Answer({0x31, 0xCE}), Bytes{y});
    // Address 0x08000100, then its checksum 0x08 ^ 0x00 ^ 0x01 ^ 0x00 = 0x09.
    EXPECT_EQ(Answer({0x08, 0x00, 0x01, 0x00, 0x09}), Bytes{y});
    // N-1 = 3, four bytes, XOR of 03 11 22 33 44 = 0x47; sent in two parts as a relay would.
    EXPECT_TRUE(Feed({0x03, 0x11, 0x22}).empty());
    // The write is only answered once the checksum byte completes the frame.
    EXPECT_EQ(Answer({0x33, 0x44, 0x47}), Bytes{y});
    // Address 0x08000100 lands at index 0x100, since Flash() counts from the flash base.
    EXPECT_EQ(chip.Flash()[0x100], 0x11);
    EXPECT_EQ(chip.Flash()[0x103], 0x44);

    EXPECT_EQ(Answer({0x11, 0xEE}), Bytes{y});
    // Address 0x080000FE, checksum 0x08 ^ 0x00 ^ 0x00 ^ 0xFE = 0xF6: two bytes before the written
    // four.
    EXPECT_EQ(Answer({0x08, 0x00, 0x00, 0xFE, 0xF6}), Bytes{y});
    // Count 0x05 means six bytes (N-1), followed by its complement 0xFA.
    const Frames read = Feed({0x05, 0xFA});
    ASSERT_EQ(read.size(), 2u) << "the ACK, then the data";
    EXPECT_EQ(read[0], Bytes{y});
    // 0xFE and 0xFF were never written and read as erased 0xFF; the four written bytes follow.
    EXPECT_EQ(read[1], (Bytes{0xFF, 0xFF, 0x11, 0x22, 0x33, 0x44}));
}

TEST_F(BootLoaderTest, RefusesWhatTheChipRefuses) {
    struct Case {
        const char* what;
        Bytes command;
        Bytes parameters;
        Bytes answer;  // to the parameters
    };
    // The address cases: 0x08 is the right checksum, not 0x00; 0x08004000 is one byte past the
    // 0x4000 flash; 0x08000002 is not a multiple of four; 0x07FFFFFF is just below the base. In
    // the erase cases, 0x00 ^ 0x01 is 0x01, not 0x00; 0xFF must be followed by 0x00; and page 0x10
    // is one past the sixteen 0x400-byte pages 0 to 15.
    const Case cases[] = {
        {"address checksum", {0x31, 0xCE}, {0x08, 0x00, 0x00, 0x00, 0x00}, {nack}},
        {"write outside the flash", {0x31, 0xCE}, {0x08, 0x00, 0x40, 0x00, 0x48}, {nack}},
        {"write not word-aligned", {0x31, 0xCE}, {0x08, 0x00, 0x00, 0x02, 0x0A}, {nack}},
        {"read below the flash", {0x11, 0xEE}, {0x07, 0xFF, 0xFF, 0xFF, 0xF8}, {nack}},
        {"go outside the flash", {0x21, 0xDE}, {0x20, 0x00, 0x00, 0x00, 0x20}, {nack}},
        {"erase with a bad checksum", {0x43, 0xBC}, {0x00, 0x01, 0x00}, {nack}},
        {"global erase without its 0x00", {0x43, 0xBC}, {0xFF, 0x01}, {nack}},
        {"erase of a page past the end", {0x43, 0xBC}, {0x00, 0x10, 0x10}, {nack}},
    };
    Synchronise();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The command itself is accepted in every case; only its parameters are refused.
        EXPECT_EQ(Answer(c.command), Bytes{y});
        EXPECT_EQ(Answer(c.parameters), c.answer);
        // Back at command level after a NACK.
        EXPECT_EQ(Answer({0x01, 0xFE}).size(), 5u);
    }
}

TEST_F(BootLoaderTest, DataChecksumAndReadLengthAreChecked) {
    Synchronise();
    Answer({0x31, 0xCE});
    // Write at the flash base 0x08000000, whose checksum is just 0x08.
    Answer({0x08, 0x00, 0x00, 0x00, 0x08});
    // The right checksum would be 0x03 ^ 0x11 ^ 0x22 ^ 0x33 ^ 0x44 = 0x47.
    EXPECT_EQ(Answer({0x03, 0x11, 0x22, 0x33, 0x44, 0x00}), Bytes{nack});
    EXPECT_EQ(chip.Flash()[0], 0xFF) << "nothing written on a bad checksum";

    Answer({0x11, 0xEE});
    // The last 4 bytes of the flash: 0x08003FFC, XOR 0x08^0x00^0x3F^0xFC = 0xCB; 8 bytes run past.
    Answer({0x08, 0x00, 0x3F, 0xFC, 0xCB});
    // 0x07 asks for eight bytes and is correctly complemented, but 0x08003FFC plus 8 runs four
    // bytes past the end.
    EXPECT_EQ(Answer({0x07, 0xF8}), Bytes{nack});
    Answer({0x11, 0xEE});
    Answer({0x08, 0x00, 0x00, 0x00, 0x08});
    // The count 0x07 needs 0xF8 after it, not a second 0x07.
    EXPECT_EQ(Answer({0x07, 0x07}), Bytes{nack}) << "count without its complement";
}

TEST_F(BootLoaderTest, EraseVariantsAndFlashThatOnlyClearsBits) {
    Synchronise();
    // Writes four equal bytes at 0x08000400, the start of page 1, whose address checksum is 0x08 ^
    // 0x04 = 0x0C.
    auto write = [this](uint8_t value) {
        Answer({0x31, 0xCE});
        Answer({0x08, 0x00, 0x04, 0x00, 0x0C});
        // The four equal values cancel in the XOR, so x is always 0x03.
        const uint8_t x = 0x03 ^ value ^ value ^ value ^ value;
        return Answer({0x03, value, value, value, value, x});
    };
    ASSERT_EQ(write(0xF0), Bytes{y});
    ASSERT_EQ(write(0x0F), Bytes{y});
    // 0xF0 then 0x0F leaves 0xF0 & 0x0F = 0x00: a write without an erase can only clear bits.
    EXPECT_EQ(chip.Flash()[0x400], 0x00) << "written over without an erase";
    // Page 1 alone: N-1 = 0, page 1, XOR 0x01.
    EXPECT_EQ(Answer({0x43, 0xBC}), Bytes{y});
    EXPECT_EQ(Answer({0x00, 0x01, 0x01}), Bytes{y});
    // Page 1 starts at 0x400, so the erase brings that byte back to 0xFF.
    EXPECT_EQ(chip.Flash()[0x400], 0xFF);
    ASSERT_EQ(write(0x5A), Bytes{y});
    EXPECT_EQ(Answer({0x43, 0xBC}), Bytes{y});
    // Global erase is 0xFF followed by its 0x00 complement.
    EXPECT_EQ(Answer({0xFF, 0x00}), Bytes{y});
    EXPECT_EQ(chip.Flash()[0x400], 0xFF);
    // Correctly complemented (0x44 ^ 0xBB = 0xFF), yet refused by this model.
    EXPECT_EQ(Answer({0x44, 0xBB}), Bytes{nack}) << "this chip knows Erase, not Extended Erase";
}

TEST(BootLoaderModel, AChipWithExtendedEraseRefusesTheOldErase) {
    // Only flashSize and extendedErase are set; flashBase keeps its default, and the test only
    // indexes Flash() relative to it.
    CSimArmBootLoader chip{SimBootLoaderModel{.flashSize = 0x4000, .extendedErase = true}};
    // Synchronises without checking the answer.
    chip.Feed(Bytes{0x7F});
    // A cleared byte at 0x800, the start of page 2, so that the page erase is visible.
    chip.Flash()[0x800] = 0;
    EXPECT_EQ(chip.Feed(Bytes{0x43, 0xBC}), Frames{{nack}});
    EXPECT_EQ(chip.Feed(Bytes{0x44, 0xBB}), Frames{{y}});
    // Page 2 alone: N-1 = 0000, page 0002, XOR 0x02.
    EXPECT_EQ(chip.Feed(Bytes{0x00, 0x00, 0x00, 0x02, 0x02}), Frames{{y}});
    EXPECT_EQ(chip.Flash()[0x800], 0xFF);
    chip.Flash()[0] = 0;
    chip.Feed(Bytes{0x44, 0xBB});
    // 0xFFFE with checksum 0xFF ^ 0xFE = 0x01 is well formed, so the refusal is the bank erase
    // itself.
    EXPECT_EQ(chip.Feed(Bytes{0xFF, 0xFE, 0x01}), Frames{{nack}}) << "bank erase on a one-bank chip";
    chip.Feed(Bytes{0x44, 0xBB});
    // 0xFFFF with checksum 0x00 erases the whole flash, including the byte cleared at 0.
    EXPECT_EQ(chip.Feed(Bytes{0xFF, 0xFF, 0x00}), Frames{{y}});
    EXPECT_EQ(chip.Flash()[0], 0xFF);
}

TEST_F(BootLoaderTest, GoJumpsAndTheBoardComesBackInTheBootLoader) {
    Synchronise();
    EXPECT_EQ(Answer({0x21, 0xDE}), Bytes{y});
    // Go to the flash base 0x08000000, checksum 0x08.
    EXPECT_EQ(Answer({0x08, 0x00, 0x00, 0x00, 0x08}), Bytes{y});
    EXPECT_EQ(chip.GoCount(), 1u);
    EXPECT_EQ(chip.LastGoAddress(), 0x08000000u);
    // After the jump the chip waits for 0x7F again, so the next Synchronise succeeds.
    EXPECT_FALSE(chip.Synchronised());
    Synchronise();
}

TEST_F(BootLoaderTest, InjectedFaults) {
    Synchronise();
    // Arms a refusal at the data stage of command 0x31.
    chip.Refuse(0x31, IspStage::Data);
    Answer({0x31, 0xCE});
    Answer({0x08, 0x00, 0x00, 0x00, 0x08});
    // One byte (N-1 = 0), 0x12, with the correct checksum 0x00 ^ 0x12 = 0x12; the NACK comes only
    // from the injected refusal.
    EXPECT_EQ(Answer({0x00, 0x12, 0x12}), Bytes{nack});
    chip.ClearFaults();
    // ClearFaults lifts the refusal before corrupted reads are turned on.
    chip.SetCorruptReads(true);
    Answer({0x11, 0xEE});
    Answer({0x08, 0x00, 0x00, 0x00, 0x08});
    // The ACK is untouched, but the one byte read from erased flash comes back 0x00 instead of
    // 0xFF.
    EXPECT_EQ(Feed({0x00, 0xFF}), (Frames{{y}, {0x00}}));
    chip.SetSilent(true);
    // With silence set, even a valid Get Version gets no burst at all.
    EXPECT_TRUE(Feed({0x01, 0xFE}).empty());
}

// The instrument's relay, report by report. Report byte 0 is the report id.
class RelayTest : public testing::Test {
protected:
    RelayTest() {
        // The relay is shared with the instrument, so the test can still inspect its state and its
        // chip afterwards.
        relay = std::make_shared<CSimIspRelay>(SimBootLoaderModel{.flashSize = 0x4000});
        instrument.SetUartRelay(relay);
    }
    // Sends one report (bytes from report byte 1 on; `count` into byte 64 when non-zero).
    std::vector<HidReport> Send(const Bytes& bytes, uint8_t count = 0) {
        HidOutReport report{};
        std::copy(bytes.begin(), bytes.end(), report.begin() + 1);
        report[64] = count;
        instrument.Receive(report);
        std::vector<HidReport> replies;
        HidReport reply{};
        while (instrument.TakeReply(reply)) replies.push_back(reply);
        return replies;
    }
    uint8_t Status(const Bytes& bytes) {
        const auto replies = Send(bytes);
        // 0xFF marks anything but exactly one reply.
        return replies.size() == 1 ? replies[0][0] : 0xFF;
    }
    // Chooses family 2, which these tests use as ARM, and requires the 0x03 acceptance before any
    // relay command.
    void ChooseArm() {
        HidOutReport choice{};
        const char text[] = "Choice";
        // Copies the six characters only, without the terminating NUL.
        std::copy(text, text + 6, choice.begin() + 1);
        choice[7] = 2;
        instrument.Receive(choice);
        HidReport reply{};
        ASSERT_TRUE(instrument.TakeReply(reply));
        ASSERT_EQ(reply[0], 0x03);
    }

    CSimInstrument instrument{InstrumentKind::WR, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}};
    std::shared_ptr<CSimIspRelay> relay;
};

TEST_F(RelayTest, PreparationThenBootLoaderBytesBothWays) {
    // Before the family is chosen, the relay does not answer, so Status sees no single reply.
    EXPECT_EQ(Status({0x00, 0x70, 0x01}), 0xFF) << "no ARM family chosen: not the relay's";
    ChooseArm();
    EXPECT_EQ(Status({0x00, 0x70, 0x00}), 0x03);
    // The 0x70 request with 0x01 starts relaying; 0x70 with 0x00 ends it again.
    EXPECT_EQ(Status({0x00, 0x70, 0x01}), 0x03);
    EXPECT_TRUE(relay->Relaying());
    // The baud is taken low byte first from the four bytes after 0x31.
    EXPECT_EQ(Status({0x00, 0x31, 0x00, 0xC2, 0x01, 0x00}), 0x03);  // 115200 = 0x0001C200
    EXPECT_EQ(relay->Baud(), 115200u);

    // A count of 1 relays one byte; the chip's answer arrives in byte 0 of the reply.
    auto sync = Send({0x7F}, 1);
    ASSERT_EQ(sync.size(), 1u);
    EXPECT_EQ(sync[0][0], y);
    // A 256-byte write: N-1, 256 bytes, checksum = 258 bytes in five reports, one answer.
    ASSERT_EQ(Send({0x31, 0xCE}, 2).size(), 1u);
    ASSERT_EQ(Send({0x08, 0x00, 0x00, 0x00, 0x08}, 5).size(), 1u);
    // 0xFF is N-1 for 256 data bytes.
    Bytes sequence{0xFF};
    for (int i = 0; i < 256; ++i) sequence.push_back(static_cast<uint8_t>(i));
    uint8_t x = 0;
    // The XOR of 0 to 255 is 0, so x ends as 0xFF, the leading count alone.
    for (uint8_t b : sequence) x ^= b;
    sequence.push_back(x);
    std::vector<HidReport> answers;
    // 63 data bytes per report: 258 bytes go as four full pieces and one of six.
    for (size_t at = 0; at < sequence.size(); at += 63) {
        const size_t n = std::min<size_t>(63, sequence.size() - at);
        const auto replies = Send(Bytes(sequence.begin() + at, sequence.begin() + at + n),
                                  static_cast<uint8_t>(n));
        answers.insert(answers.end(), replies.begin(), replies.end());
    }
    // Only the last piece completes the write frame, so only it brings an answer.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0][0], y);
    // Byte i of the data holds i, so index 0xAB holds 0xAB.
    EXPECT_EQ(relay->Chip().Flash()[0xAB], 0xAB);

    // A 256-byte read: the ACK in a report of its own, the data in four.
    Send({0x11, 0xEE}, 2);
    Send({0x08, 0x00, 0x00, 0x00, 0x08}, 5);
    // Read count 0xFF, for 256 bytes, with its complement 0x00.
    const auto read = Send({0xFF, 0x00}, 2);
    // The data comes 64 bytes to a report: read[1][0] is byte 0 and read[4][63] is byte 255.
    ASSERT_EQ(read.size(), 5u);
    EXPECT_EQ(read[0][0], y);
    EXPECT_EQ(read[1][0], 0x00);
    EXPECT_EQ(read[4][63], 0xFF);
}

TEST_F(RelayTest, BadPreparationIsRefusedAndBytesWithoutTheUartAreLost) {
    ChooseArm();
    // 0x70 with 0x02 is neither of the two accepted values.
    EXPECT_EQ(Status({0x00, 0x70, 0x02}), kSimFailStatus);
    EXPECT_EQ(Status({0x00, 0x70, 0x01}), 0x03);
    // Relaying has started, but with no baud set the byte reaches no chip and nothing comes back.
    EXPECT_TRUE(Send({0x7F}, 1).empty()) << "the UART to the chip is not set up yet";
    // A baud of 0 is refused.
    EXPECT_EQ(Status({0x00, 0x31, 0x00, 0x00, 0x00, 0x00}), kSimFailStatus) << "baud 0";
    EXPECT_EQ(Status({0x00, 0x32, 0x00, 0xC2, 0x01, 0x00}), 0x03);
    // Set up by 0x32 without the parity the chip expects, the line delivers no byte the boot
    // loader accepts.
    EXPECT_TRUE(Send({0x7F}, 1).empty()) << "no parity: the boot loader sees no valid byte";
    EXPECT_EQ(Status({0x00, 0x70, 0x00}), 0x03);
    // 0x70 with 0x00 ends relaying, even after a refused setup.
    EXPECT_FALSE(relay->Relaying());
}

TEST(RelayState, TheChipBehindTheRelayKeepsWhatWasWritten) {
    const std::array<uint8_t, 12> uid{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    CSimInstrument first(InstrumentKind::WR, uid);
    auto relay = std::make_shared<CSimIspRelay>(SimBootLoaderModel{.flashSize = 0x10000});
    first.SetUartRelay(relay);
    // The last byte that is not erased sits at 0x1FF, so the relay's record runs to 0x200 bytes.
    relay->Chip().Flash()[0x10] = 0x42;
    relay->Chip().Flash()[0x1FF] = 0x00;
    // The instrument's state carries the relay's record, which the second instrument's LoadState
    // hands to its own relay.
    const std::vector<uint8_t> state = first.SaveState();
    // Only the written part travels: up to the last byte that is not erased.
    EXPECT_EQ(relay->SaveState().size(), 0x200u);

    CSimInstrument second(InstrumentKind::WR, uid);
    auto other = std::make_shared<CSimIspRelay>(SimBootLoaderModel{.flashSize = 0x10000});
    second.SetUartRelay(other);
    // A cleared byte beyond the record must come back erased, showing that the load replaces the
    // whole flash.
    other->Chip().Flash()[0x8000] = 0x00;  // what the restored chip no longer holds
    std::string message;
    ASSERT_TRUE(second.LoadState(state, message)) << message;
    EXPECT_EQ(other->Chip().Flash(), relay->Chip().Flash());

    // A chip too small for the record refuses it and keeps its flash.
    CSimInstrument small(InstrumentKind::WR, uid);
    // 0x100 bytes cannot hold the 0x200-byte record.
    auto tiny = std::make_shared<CSimIspRelay>(SimBootLoaderModel{.flashSize = 0x100});
    small.SetUartRelay(tiny);
    tiny->Chip().Flash()[0] = 0x00;
    EXPECT_FALSE(small.LoadState(state, message));
    EXPECT_NE(message.find("UART relay"), std::string::npos) << message;
    // The refused load left the tiny chip's flash as it was.
    EXPECT_EQ(tiny->Chip().Flash()[0], 0x00);
}

}  // namespace
}  // namespace qk
