// The simulated FLASH instruments as strict peers: every request below is written byte by byte
// from the command table, is accepted as it stands, and is refused once any one checked field
// is changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "formats/crc16.h"
#include "sim/flash_sim_handler.h"
#include "sim/sim_instrument.h"

namespace qk {
namespace {

// Status byte of an accepted request.
constexpr int kAccepted = 0x03;

// A request: command code and the bytes from report byte 2 on (the rest 0).
HidOutReport Request(uint8_t command, std::vector<uint8_t> fields = {}) {
    // Value-initialised, so every byte not set below stays 0, byte 0 included. The field at index
    // i lands at report byte i + 2: Request(0x89, {0x3E, 0x00, 0x04}) puts 0x04 at byte 4, which
    // is the byte the flip {4, 3} later changes.
    HidOutReport r{};
    r[1] = command;
    for (size_t i = 0; i < fields.size(); ++i) r[2 + i] = fields[i];
    return r;
}

// A WR or EMUL with the FLASH handler, connected to its chip; the WR holds a stored project
// (16 KiB, program map FF FF, DATA/BOOT/OPTION map bytes 01 00 03, SN and ID enabled counting up
// by 1).
struct Peer {
    // The constructor writes a project block at storage offset 0x18000, seals it with a checksum,
    // and only then connects. Every Peer therefore starts from the same state, whatever an earlier
    // Peer was sent.
    explicit Peer(InstrumentKind kind) : instrument(kind, std::array<uint8_t, 12>{1, 2, 3}) {
        auto& storage = instrument.Storage();
        const uint32_t info = 0x18000;
        // Clears the block up to 0x30000, so only the bytes written below are nonzero.
        std::fill(storage.begin() + info, storage.begin() + 0x30000, 0);
        // Read low byte first, bytes 0x40-0x41 give 0x4000, the 16 KiB of the comment above.
        storage[info + 0x40] = 0x00;
        storage[info + 0x41] = 0x40;
        // These are the program map bytes FF FF that programCode and the 0x28 request repeat at
        // report bytes 2-3.
        storage[info + 0xB0] = 0xFF;
        storage[info + 0xB1] = 0xFF;
        // With 0xC4 left 0, bytes 0xC3-0xC5 read 01 00 03, the DATA/BOOT/OPTION map bytes that
        // programCode carries at report bytes 10-12.
        storage[info + 0xC3] = 0x01;
        storage[info + 0xC5] = 0x03;
        storage[info + 0x3B] = 0x05;
        storage[info + 0x194] = 0x01;
        storage[info + 0x196] = 0x01;
        // The block's checksum behind its bytes 0x000-0x1B1 marks the project as whole.
        const uint16_t checksum = Crc16Xmodem(&storage[info], 0x1B2);
        // Stored low byte first directly behind the covered range. It must come after every field
        // write, since a byte changed later would no longer match the checksum.
        storage[info + 0x1B2] = static_cast<uint8_t>(checksum);
        storage[info + 0x1B3] = static_cast<uint8_t>(checksum >> 8);
        // The WR must enter online mode (0x21) before its connect (0x24) is accepted, as
        // TheWrFollowsTheCommandOrder shows. The EMUL connects with 0x90 alone, using the same
        // field bytes.
        if (kind == InstrumentKind::WR) {
            Send(Request(0x21));
            Send(Request(0x24, {0x5A, 0x46, 0x10, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x02}));
        } else {
            Send(Request(0x90, {0x5A, 0x46, 0x10, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x02}));
        }
    }
    // The first reply byte, or -1 when nothing was answered.
    int Send(const HidOutReport& request) {
        // Each call collects its replies in a fresh queue, so only this request's answer is read.
        std::deque<HidReport> replies;
        handler.HandleReport(instrument, request, replies);
        // -1 can never equal kAccepted, so an unanswered request counts as refused.
        return replies.empty() ? -1 : replies.front()[0];
    }
    CSimInstrument instrument;
    CSimFlashHandler handler;
};

// One change to a request: the report byte to overwrite and the value to put there.
struct Flip {
    size_t at;  // report byte
    uint8_t value;
};

struct Case {
    const char* name;
    InstrumentKind kind;
    // These requests set up the state the request needs. Each must be accepted, or the case stops.
    std::vector<HidOutReport> prelude;  // sent first, each must pass
    HidOutReport request;
    std::vector<Flip> flips;
};

std::vector<uint8_t> Bytes(size_t count, uint8_t value) {
    return std::vector<uint8_t>(count, value);
}

std::vector<uint8_t> Join(std::vector<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<Case> Cases() {
    constexpr InstrumentKind WR = InstrumentKind::WR;
    constexpr InstrumentKind EMUL = InstrumentKind::EMUL;
    // Kept as a named value because it serves twice: as its own case, and as the prelude that
    // opens the program step the 0x2D SN/ID request belongs to.
    const HidOutReport programCode =
        Request(0x27, {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0x03, 0x01});
    return {
        {"0x01 finish download", WR, {}, Request(0x01, {0x42}), {{2, 0x41}, {3, 1}}},
        {"0x12 storage write",
         WR,
         {},
         Request(0x12, {0x00, 0x80, 0x01, 4, 1, 2, 3, 4}),
         {{5, 0}, {5, 33}, {10, 1}}},
        {"0x14 EEPROM write",
         WR,
         {},
         Request(0x14, {0x60, 0x00, 2, 0xAA, 0x55}),
         {{4, 0}, {4, 33}, {7, 1}}},
        {"0x20 leave online", WR, {}, Request(0x20), {{2, 1}}},
        {"0x21 online mode", WR, {}, Request(0x21), {{2, 1}}},
        {"0x22 online parameters",
         WR,
         {},
         Request(0x22, {0x07, 0xF4, 0xE8, 0x03, 0x01, 0x00}),
         {{2, 0x01}, {3, 0x10}, {6, 0}, {7, 1}, {8, 1}}},
        {"0x24 connect",
         WR,
         {},
         Request(0x24, {0x5A, 0x46, 0x10, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x02}),
         {{2, 0x5B}, {5, 0x02}, {14, 0}, {14, 14}, {15, 0}, {16, 1}}},
        {"0x25 erase CODE",
         WR,
         {},
         Request(0x25, Join({{0x01},
                             Bytes(7, 0),
                             {0x0C, 0x00, 0xC3, 0x00, 0, 0, 0x00, 0x04, 0x08, 0x28, 0x0C}})),
         {{14, 1}, {15, 1}, {16, 0x01}, {17, 0x02}, {18, 4}, {20, 0x0E}, {21, 1}}},
        {"0x25 erase OPTION",
         WR,
         {},
         Request(0x25,
                 Join({{0x03}, Bytes(7, 0), {0, 0, 0, 0, 0, 0, 0x80, 0x00, 0x02, 0x08, 0x20}})),
         {{2, 0}, {2, 0x04}, {3, 1}, {16, 0x40}, {18, 0}, {18, 3}}},
        {"0x25 erase DATA",
         WR,
         {},
         Request(0x25,
                 Join({{0x01}, Bytes(7, 0), {0, 0, 0, 0, 0, 0, 0x80, 0x00, 0x01, 0x08, 0x0D}})),
         {{2, 0}, {9, 1}, {16, 0}, {17, 0x01}, {18, 0}, {18, 2}}},
        {"0x26 blank CODE",
         WR,
         {},
         Request(
             0x26,
             Join({{0xFF, 0xFF}, Bytes(6, 0), {0, 0, 0, 0, 0, 0, 0x00, 0x04, 0x08, 0x00, 0x0C}})),
         {{14, 1}, {17, 0x08}, {18, 9}, {20, 0x01}, {21, 1}}},
        {"0x27 program CODE",
         WR,
         {},
         programCode,
         {{2, 0x7F}, {3, 0x7F}, {4, 1}, {10, 0}, {12, 0x07}, {13, 3}, {13, 0}, {14, 1}}},
        {"0x28 verify OPTION",
         WR,
         {},
         Request(0x28, {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0x03, 0x08}),
         {{3, 0x00}, {11, 1}, {13, 4}, {14, 1}}},
        {"0x2D SN/ID program",
         WR,
         {programCode},
         Request(0x2D, Join({{0x15}, Bytes(8, 0x11), {0x01, 0x00}, Bytes(8, 0x22), {0x01, 0x00}})),
         {{2, 0x35}, {2, 0x17}, {2, 0x14}, {11, 2}, {12, 1}, {21, 0}, {23, 1}}},
        {"0x2F end operation", WR, {}, Request(0x2F), {{2, 1}}},
        {"0x30 comm type", EMUL, {}, Request(0x30, {0x01}), {{2, 2}, {3, 1}}},
        {"0x70 target control", EMUL, {}, Request(0x70, {0x08}), {{2, 5}, {2, 11}, {3, 1}}},
        {"0x71 supply on",
         EMUL,
         {},
         Request(0x71, {0x07, 0x00, 0xF4, 0x00, 0xE8, 0x03, 0x80, 0x00, 0x37, 0x00}),
         {{2, 0x01}, {3, 0x01}, {4, 0x10}, {8, 0x81}, {10, 0x36}, {12, 1}}},
        {"0x71 verify check",
         EMUL,
         {},
         Request(0x71, {0x00, 0x00, 0xF4, 0x00, 0xE8, 0x03, 0x20, 0x00, 0x37, 0x00}),
         {{2, 0x01}, {4, 0x00}, {9, 0x01}}},
        {"0x81 register write",
         EMUL,
         {},
         Request(0x81, {0x94, 0x00, 0x01, 0x0D}),
         {{2, 0x96}, {3, 0x01}, {4, 0x02}, {6, 1}}},
        {"0x84 chip information",
         EMUL,
         {},
         Request(0x84, {0xD0, 0xFF, 0x08}),
         {{2, 0xD1}, {4, 0x10}, {5, 1}}},
        {"0x86 indirect read",
         EMUL,
         {},
         Request(0x86, {0x00, 0x94, 0x00, 0x95, 0x00, 0x00, 32}),
         {{3, 0x93}, {5, 0x96}, {8, 0}, {8, 33}, {9, 1}}},
        {"0x87 indirect write",
         EMUL,
         {},
         Request(0x87, {0x0E, 0x94, 0xA5, 0x95, 0x30, 0x00, 2, 0x5A, 0xA5}),
         {{3, 0x00}, {5, 0x00}, {8, 0}, {8, 57}, {11, 1}}},
        {"0x88 page erase",
         EMUL,
         {},
         Request(0x88, {0x0D, 0x94, 0xD2, 0x95, 0x00, 0x00, 0x01, 0x88}),
         {{3, 0x95}, {5, 0x94}, {8, 0x02}, {9, 0x89}, {10, 1}}},
        {"0x89 read mode", WR, {}, Request(0x89, {0x3E, 0x00, 0x04}), {{4, 3}, {4, 0}, {5, 1}}},
        {"0x8A block read",
         WR,
         {Request(0x89, {0x00, 0x00, 0x04})},
         Request(0x8A, {32}),
         {{2, 0}, {2, 33}, {3, 1}}},
        {"0x8B block write",
         WR,
         {Request(0x89, {0x00, 0x00, 0x02})},
         Request(0x8B, Join({{0x20}, Bytes(32, 0x5A)})),
         {{2, 0x10}, {35, 1}}},
        {"0x8C page program",
         EMUL,
         {},
         Request(0x8C, Join({{0x00, 0x94, 0x00, 0x95, 0x40, 0x00, 32}, Bytes(32, 0x3C)})),
         {{2, 1}, {3, 0x93}, {4, 1}, {5, 0x96}, {6, 0x41}, {8, 16}, {41, 1}}},
        {"0x90 probe connect",
         EMUL,
         {},
         Request(0x90, {0x5A, 0x46, 0x10, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0xC1, 0x02}),
         {{3, 0x47}, {14, 0x03}, {14, 0x42}, {16, 1}}},
        {"0x98 two instructions",
         WR,
         {},
         Request(0x98, {2, 0x0E, 0x94, 0x75, 0xA5, 0x95, 0x75}),
         {{2, 3}, {2, 0}, {5, 0x74}, {8, 0x85}, {9, 1}}},
        {"0x98 four instructions",
         EMUL,
         {},
         Request(0x98, {4, 0x53, 0x8E, 0x75, 0x00, 0x01, 0x74, 0x91, 0xFE, 0x90, 0x00, 0x00, 0xF0}),
         {{2, 5}, {15, 1}}},
    };
}

// The unchanged request gets one Peer. Each flip gets a new Peer and a replayed prelude, so the
// state left by an earlier send, such as an open step, cannot decide a later result.
TEST(FlashSimStrict, EachRequestPassesAsWrittenAndFailsWithAnyCheckedFieldChanged) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        {
            // The inner braces end this Peer before the flips begin.
            Peer peer(c.kind);
            for (const HidOutReport& p : c.prelude) ASSERT_EQ(peer.Send(p), kAccepted);
            EXPECT_EQ(peer.Send(c.request), kAccepted);
        }
        for (const Flip& flip : c.flips) {
            SCOPED_TRACE("byte " + std::to_string(flip.at) + " = " + std::to_string(flip.value));
            // A flip that wrote the value already present would send the request unchanged. Its
            // expected refusal would then be false, so the flip is stopped here.
            ASSERT_NE(c.request[flip.at], flip.value);
            Peer peer(c.kind);
            for (const HidOutReport& p : c.prelude) ASSERT_EQ(peer.Send(p), kAccepted);
            HidOutReport changed = c.request;
            changed[flip.at] = flip.value;
            // Refusal covers both a status other than kAccepted and no answer at all, which reads
            // as -1.
            EXPECT_NE(peer.Send(changed), kAccepted);
        }
    }
}

TEST(FlashSimStrict, TheWrFollowsTheCommandOrder) {
    // These are the same bytes as the "0x24 connect", "0x26 blank CODE" and "0x25 erase CODE"
    // cases, which each pass alone on a fresh WR.
    const HidOutReport connect =
        Request(0x24, {0x5A, 0x46, 0x10, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x02});
    const HidOutReport blank = Request(
        0x26, Join({{0xFF, 0xFF}, Bytes(6, 0), {0, 0, 0, 0, 0, 0, 0x00, 0x04, 0x08, 0x00, 0x0C}}));
    const HidOutReport erase = Request(
        0x25,
        Join({{0x01}, Bytes(7, 0), {0x0C, 0x00, 0xC3, 0x00, 0, 0, 0x00, 0x04, 0x08, 0x28, 0x0C}}));

    // Without the online mode (0x21) the chip is not connected: status and detail byte 0.
    Peer fresh(InstrumentKind::WR);
    // The constructor already went online and connected. Leaving online mode here puts the WR back
    // in the state it has before 0x21.
    EXPECT_EQ(fresh.Send(Request(0x20)), kAccepted);
    std::deque<HidReport> replies;
    // HandleReport is called directly instead of through Send, so the whole reply can be checked:
    // exactly one reply, with the refusal in byte 0 and detail byte 2 at 0.
    fresh.handler.HandleReport(fresh.instrument, connect, replies);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_NE(replies.front()[0], kAccepted);
    EXPECT_EQ(replies.front()[2], 0);
    // Without a connected chip, the erase that a fresh online WR accepts is refused.
    EXPECT_NE(fresh.Send(erase), kAccepted);

    // A step stays open until 0x2F: the next step's command is refused before it.
    Peer peer(InstrumentKind::WR);
    // Repeating the open step's own command is accepted.
    ASSERT_EQ(peer.Send(erase), kAccepted);
    EXPECT_EQ(peer.Send(erase), kAccepted);
    // A command of another step is refused while the erase step is still open.
    EXPECT_NE(peer.Send(blank), kAccepted);
    ASSERT_EQ(peer.Send(Request(0x2F)), kAccepted);
    // After 0x2F has closed the erase step, the same blank request is accepted.
    EXPECT_EQ(peer.Send(blank), kAccepted);
    // SN/ID programming belongs to a program step.
    ASSERT_EQ(peer.Send(Request(0x2F)), kAccepted);
    EXPECT_NE(
        peer.Send(Request(0x2D, Join({{0x15}, Bytes(8, 1), {0x01, 0}, Bytes(8, 2), {0x01, 0}}))),
        kAccepted);
}

}  // namespace
}  // namespace qk
