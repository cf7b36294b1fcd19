// The instrument's project storage as the families' storage commands reach it: flash under the
// ARM device-link and RISC-V storage commands, which erase it explicitly (a write only clears
// bits, an erase is taken only in the form the instrument knows), and plain memory under the
// FLASH and OTP/MTP writes, which erase as they write. Requests and answers are literal report
// bytes; storage is read straight from the simulated instrument.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "formats/crc16.h"
#include "otp/otp_fixture.h"
#include "sim/sim_families.h"
#include "sim/simulator.h"

namespace qk::test {
namespace {

// A request report: byte 0 is the report id, `bytes` from byte 1; every other byte zero.
HidOutReport Report(std::initializer_list<uint8_t> bytes) {
    HidOutReport report{};
    std::copy(bytes.begin(), bytes.end(), report.begin() + 1);
    return report;
}

// A device-link request (D0, operation, fields) with sequence number 0x21 in byte 64.
HidOutReport Link(std::initializer_list<uint8_t> bytes) {
    HidOutReport report = Report(bytes);
    report[64] = 0x21;
    return report;
}

// Sends one request and returns the replies it brought.
std::vector<HidReport> Exchange(CSimInstrument& instrument, const HidOutReport& request) {
    instrument.DropReplies();
    EXPECT_TRUE(instrument.Receive(request));
    std::vector<HidReport> replies;
    HidReport reply{};
    while (instrument.TakeReply(reply)) replies.push_back(reply);
    return replies;
}

// Byte 0 of the only reply (-1 when the request brought no reply or several).
int Status(const std::vector<HidReport>& replies) {
    return replies.size() == 1 ? replies[0][0] : -1;
}

std::vector<uint8_t> StorageAt(CSimInstrument& instrument, size_t at, size_t count) {
    return {instrument.Storage().begin() + static_cast<std::ptrdiff_t>(at),
            instrument.Storage().begin() + static_cast<std::ptrdiff_t>(at + count)};
}

struct StorageBench {
    StorageBench() {
        simulator = CSimulator::MakeDefault();
        simulator->AddHandlerInstaller(InstallFamilyHandlers);
        emul = simulator->Instruments()[1];
    }
    // "Choice" with a family code.
    void Choose(uint8_t code) {
        ASSERT_EQ(Status(Exchange(*emul, Report({'C', 'h', 'o', 'i', 'c', 'e', code}))), 0x03);
    }

    std::shared_ptr<CSimulator> simulator;
    CSimInstrument* emul = nullptr;
};

// How one family's commands erase and write two bytes of storage at 0x0100.
struct StorageCommands {
    const char* family;
    uint8_t choice;
    HidOutReport erase;  // all zero: the family sends no storage erase
    std::function<HidOutReport(uint8_t, uint8_t)> write;
    uint8_t writeOk;  // byte 0 of the answer to an accepted write
    bool flash;       // a write over unerased bytes only clears bits
};

std::vector<StorageCommands> Families() {
    return {
        {"ARM device link", 2, Link({0xD0, 0x06, 0, 0, 0, 0, 0}),
         [](uint8_t a, uint8_t b) {
             return Link({0xD0, 0x07, 0x00, 0x01, 0, 0, 2, a, b});
         },
         0x03, true},
        {"RISC-V", 4, Report({0xFE}),
         [](uint8_t a, uint8_t b) {
             return Report({0xF6, 0, 0, 0x01, 0x00, 2, a, b});
         },
         0x03, true},
        {"FLASH", 0, HidOutReport{},
         [](uint8_t a, uint8_t b) {
             return Report({0x12, 0x00, 0x01, 0x00, 2, a, b});
         },
         0x03, false},
        {"OTP", 1, HidOutReport{},
         [](uint8_t a, uint8_t b) {
             return Report({0x12, 0x00, 0x01, 0x00, 2, a, b});
         },
         0x01, false},
    };
}

TEST(SimStorage, ExplicitlyErasedStorageIsFlashTheOthersAreRewritten) {
    for (const StorageCommands& c : Families()) {
        SCOPED_TRACE(c.family);
        StorageBench bench;
        CSimInstrument& emul = *bench.emul;
        bench.Choose(c.choice);
        std::fill(emul.Storage().begin(), emul.Storage().end(), 0x00);
        if (c.erase[1] != 0) {
            ASSERT_EQ(Status(Exchange(emul, c.erase)), 0x03);
            EXPECT_EQ(StorageAt(emul, 0x0000, 2), (std::vector<uint8_t>{0xFF, 0xFF}));
            EXPECT_EQ(StorageAt(emul, emul.Storage().size() - 2, 2),
                      (std::vector<uint8_t>{0xFF, 0xFF}));
        } else {
            std::fill(emul.Storage().begin(), emul.Storage().end(), 0xFF);
        }
        ASSERT_EQ(Status(Exchange(emul, c.write(0xF0, 0x0F))), c.writeOk);
        EXPECT_EQ(StorageAt(emul, 0x0100, 2), (std::vector<uint8_t>{0xF0, 0x0F}));
        // The second write lands on bytes not erased since the first.
        ASSERT_EQ(Status(Exchange(emul, c.write(0x3C, 0x3C))), c.writeOk);
        const std::vector<uint8_t> expected =
            c.flash ? std::vector<uint8_t>{0x30, 0x0C} : std::vector<uint8_t>{0x3C, 0x3C};
        EXPECT_EQ(StorageAt(emul, 0x0100, 2), expected);
        EXPECT_EQ(StorageAt(emul, 0x00FF, 1), (std::vector<uint8_t>{0xFF}));
        EXPECT_EQ(StorageAt(emul, 0x0102, 1), (std::vector<uint8_t>{0xFF}));
    }
}

// What each family's commands wrote into the storage is in the state file: a bench loaded from it
// holds the same bytes.
TEST(SimStorage, WhatTheCommandsWroteIsCarriedByTheStateFile) {
    for (const StorageCommands& c : Families()) {
        SCOPED_TRACE(c.family);
        StorageBench bench;
        bench.Choose(c.choice);
        if (c.erase[1] != 0) {
            ASSERT_EQ(Status(Exchange(*bench.emul, c.erase)), 0x03);
        }
        ASSERT_EQ(Status(Exchange(*bench.emul, c.write(0xF0, 0x0F))), c.writeOk);
        StorageBench restored;
        std::string message;
        ASSERT_TRUE(restored.simulator->LoadState(bench.simulator->SaveStateBytes(), message))
            << message;
        EXPECT_EQ(StorageAt(*restored.emul, 0x00FF, 4),
                  (std::vector<uint8_t>{0xFF, 0xF0, 0x0F, 0xFF}));
    }
}

// The device link's storage erase takes address 0 and kind 0 (the whole storage) only; a request
// naming anything else is refused and erases nothing.
TEST(SimStorage, AStorageEraseOfAnotherFormIsRefusedAndErasesNothing) {
    struct Case {
        const char* what;
        HidOutReport erase;
    };
    const Case cases[] = {
        {"address 0x1000", Link({0xD0, 0x06, 0x00, 0x10, 0x00, 0x00, 0x00})},
        {"kind 1", Link({0xD0, 0x06, 0x00, 0x00, 0x00, 0x00, 0x01})},
        {"a byte after the kind", Link({0xD0, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x5A})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StorageBench bench;
        CSimInstrument& emul = *bench.emul;
        bench.Choose(2);
        std::fill(emul.Storage().begin(), emul.Storage().end(), 0x00);
        const std::vector<HidReport> replies = Exchange(emul, c.erase);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_NE(replies[0][0], 0x03);
        EXPECT_EQ(replies[0][1], 0x06);
        EXPECT_EQ(replies[0][63], 0x21);
        EXPECT_TRUE(std::all_of(emul.Storage().begin(), emul.Storage().end(),
                                [](uint8_t b) { return b == 0x00; }));
    }
}

// CMD_PROGRAM (0x42) from a stored program longer than the chip: the instrument answers "started"
// (00) and then the load failure (01 09), and the chip keeps what it held.
TEST(SimStorage, AStoredProgramLongerThanTheChipIsAnsweredWithALoadFailure) {
    struct Case {
        const char* chip;
        // Rewrites the downloaded project after the storage erase; none: the erased storage
        // itself names 0xFFFF words.
        std::function<void(CSimInstrument&)> store;
    };
    const Case cases[] = {
        {"ZA201", nullptr},
        {"ZO101",
         [](CSimInstrument& emul) {
             // HEAD: no blank check and no rolling code, 0x9000 words (the chip has 0x8000), no
             // burn limit; the code, signature and an empty option list follow as the erase left
             // them, then the file checksum over HEAD and everything after it.
             std::array<uint8_t, 32> head{};
             head.fill(0xFF);
             head[0] = 0x00;
             head[2] = 0x00;
             head[3] = 0x90;
             std::fill_n(head.begin() + 4, 4, 0x00);
             HidOutReport write = Report({0x12, 0x00, 0x00, 0x00, 32});
             std::copy(head.begin(), head.end(), write.begin() + 6);
             ASSERT_EQ(Status(Exchange(emul, write)), 0x01);
             const uint32_t items = 0x20 + 2 * 0x9000 + 2;
             ASSERT_EQ(Status(Exchange(emul, Report({0x12, 0x22, 0x20, 0x01, 1, 0x00}))), 0x01);
             const uint32_t sum = items + 4 + 10;
             const std::vector<uint8_t>& s = emul.Storage();
             uint16_t crc = Crc16Xmodem(s.data(), 32);
             crc = Crc16Xmodem(s.data() + 0x20, sum - 0x20, crc);
             ASSERT_EQ(
                 Status(Exchange(emul, Report({0x12, 0x30, 0x20, 0x01, 2, static_cast<uint8_t>(crc),
                                               static_cast<uint8_t>(crc >> 8)}))),
                 0x01);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chip);
        OtpBench b(InstrumentKind::EMUL, c.chip);
        b.LoadPattern(0x100);
        ASSERT_TRUE(b.Attach());
        ASSERT_TRUE(b.burner->Download()) << b.window.LogTextNow();
        CSimInstrument& emul = *b.instrument;
        ASSERT_EQ(Status(Exchange(emul, Link({0xD0, 0x06, 0, 0, 0, 0, 0}))), 0x03);
        if (c.store) c.store(emul);
        const std::vector<uint16_t> before = b.Chip().code;

        const std::vector<HidReport> replies = Exchange(emul, Report({0x42}));
        ASSERT_EQ(replies.size(), 2u);
        EXPECT_EQ(replies[0][0], 0x00);
        EXPECT_EQ(replies[1][0], 0x01);
        EXPECT_EQ(replies[1][1], 0x09);
        EXPECT_EQ(b.Chip().code, before);
    }
}

}  // namespace
}  // namespace qk::test
