/*
 * Drives CFlashUsbPack through a CDeviceLink over a fake transport. It checks the exact bytes of
 * each HID report the pack sends, the timeouts it passes, and how it treats queued status replies.
 * Each test builds a fresh PackBench, queues replies with Reply or by pushing whole reports, and
 * calls one pack method. It then inspects transport->writes, writeTimeouts and readTimeouts. A
 * reply whose first byte is 0x03 counts as success, and byte 1 of each request holds the command.
 */
#include "flash/flash_usb_pack.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "burner/fake_transport.h"

namespace qk {
namespace {

// A transport whose write number `failAt` (counted from 0) is not sent.
class FailingWriteTransport : public test::FakeTransport {
public:
    // Success is decided from the number of writes made before this one, so failAt 0 fails the
    // first write. The report is recorded either way, which is why a failed write still adds to
    // writes.size().
    bool Write(const HidOutReport& report, uint32_t timeoutMs) override {
        const bool ok = static_cast<int>(writes.size()) != failAt;
        test::FakeTransport::Write(report, timeoutMs);
        return ok;
    }
    // -1 matches no write index, so by default every write succeeds.
    int failAt = -1;
};

// Members initialize in declaration order, and that order is needed here: link is built from
// transport, and pack from link.
struct PackBench {
    PackBench()
        : transport(std::make_shared<FailingWriteTransport>()), link(transport), pack(link) {
        // Marks the fake transport open before any test drives the pack.
        transport->open = true;
    }
    // Copies count bytes, starting at index from, out of recorded write number write. at() throws
    // std::out_of_range when fewer writes were made, which fails the test.
    std::vector<uint8_t> Bytes(size_t write, size_t from, size_t count) const {
        const auto& w = transport->writes.at(write);
        return {w.begin() + static_cast<long>(from), w.begin() + static_cast<long>(from + count)};
    }
    std::shared_ptr<FailingWriteTransport> transport;
    CDeviceLink link;
    CFlashUsbPack pack;
};

// 100 bytes at 0x018000 go as pieces of 32, 32, 32 and 4. Each report carries command 0x12, the
// address in three bytes low byte first, the piece length in byte 5, then data from byte 6. For
// example, piece 2 has address 0x018040, so bytes 2 to 5 are 0x40, 0x80, 0x01, 32.
TEST(FlashUsbPack, StorageWriteGoesInPiecesOf32AndTheTail) {
    PackBench b;
    std::vector<uint8_t> data(100);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
    // One 0x03 status reply is queued for each of the four pieces.
    for (int i = 0; i < 4; ++i) b.transport->Reply({0x03});
    ASSERT_TRUE(b.pack.StorageWrite(0x018000, data.data(), 100));
    ASSERT_EQ(b.transport->writes.size(), 4u);
    const uint32_t lengths[4] = {32, 32, 32, 4};
    for (size_t i = 0; i < 4; ++i) {
        const uint32_t address = 0x018000 + 32 * static_cast<uint32_t>(i);
        EXPECT_EQ(b.Bytes(i, 0, 6),
                  (std::vector<uint8_t>{
                      0x00, 0x12, static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8),
                      static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(lengths[i])}));
        // Since data[i] is i, the first data byte of piece i is its offset 32*i.
        EXPECT_EQ(b.transport->writes[i][6], 32 * i);
        // Full pieces are written with a 2000 ms timeout, the 4-byte tail with 1000 ms.
        EXPECT_EQ(b.transport->writeTimeouts[i], lengths[i] == 32 ? 2000u : 1000u);
    }
    EXPECT_EQ(b.transport->writes[3][10], 0);  // nothing behind the four tail bytes
}

TEST(FlashUsbPack, AFailedPieceFailsTheWholeTransfer) {
    struct Case {
        int failAt;           // write that is not sent (-1: none)
        uint8_t thirdStatus;  // status of the third piece
        size_t writesExpected;
    };
    // In the first case the fourth write fails to send but is still recorded, giving four writes.
    // In the second case the third reply has status 0x05, the transfer stops there and the fourth
    // reply is never used, giving three writes.
    const Case cases[] = {{3, 0x03, 4}, {-1, 0x05, 3}};
    for (const Case& c : cases) {
        PackBench b;
        b.transport->failAt = c.failAt;
        b.transport->Reply({0x03});
        b.transport->Reply({0x03});
        b.transport->Reply({c.thirdStatus});
        b.transport->Reply({0x03});
        std::vector<uint8_t> data(100, 0xAB);
        EXPECT_FALSE(b.pack.StorageWrite(0, data.data(), 100));
        EXPECT_EQ(b.transport->writes.size(), c.writesExpected);
    }
}

TEST(FlashUsbPack, StatusRepliesAreReadUpToTheAttemptCountWithinOneWholeWait) {
    // An empty queue fails every read of 2 s. SetCommTypeEmul reads up to 20 times (40 s);
    // ConnectChipEmul's 500 reads end once they have waited a minute.
    PackBench b;
    EXPECT_FALSE(b.pack.SetCommTypeEmul(1));
    EXPECT_EQ(b.transport->readTimeouts, std::vector<uint32_t>(20, 2000));
    b.transport->readTimeouts.clear();
    CProgramInfo info;
    EXPECT_FALSE(b.pack.ConnectChipEmul(info));
    // 30 reads of 2000 ms make the minute, so the time limit ends the reads long before the count
    // of 500.
    EXPECT_EQ(b.transport->readTimeouts, std::vector<uint32_t>(30, 2000));
    // Each failed command still sent its one request report.
    EXPECT_EQ(b.transport->writes.size(), 2u);
    // A reply that arrives is taken at once; a status other than 0x03 is a failure.
    b.transport->Reply({0x05});
    EXPECT_FALSE(b.pack.SetCommTypeEmul(1));
    b.transport->Reply({0x03});
    EXPECT_TRUE(b.pack.SetCommTypeEmul(1));
    // Command byte 0x30, with the argument 1 in byte 2.
    EXPECT_EQ(b.transport->writes.back()[1], 0x30);
    EXPECT_EQ(b.transport->writes.back()[2], 1);
}

TEST(FlashUsbPack, RunInstructSendsEachInstructionReversed) {
    PackBench b;
    b.transport->Reply({0x03});
    // Each Instruction is three bytes. The report holds command 0x98, the instruction count in
    // byte 2, then each instruction's bytes last first, so {0x75, 0x8E, 0x53} goes out as 0x53,
    // 0x8E, 0x75.
    const Instruction four[4] = {
        {0x75, 0x8E, 0x53}, {0x74, 0x01, 0x00}, {0x90, 0xFE, 0x91}, {0xF0, 0x00, 0x00}};
    ASSERT_TRUE(b.pack.RunInstruct(four));
    EXPECT_EQ(b.Bytes(0, 1, 14), (std::vector<uint8_t>{0x98, 4, 0x53, 0x8E, 0x75, 0x00, 0x01, 0x74,
                                                       0x91, 0xFE, 0x90, 0x00, 0x00, 0xF0}));

    // The two-instruction form from programInfo, with the target's value in reply byte 1.
    CProgramInfo info;
    // The expected bytes show the pair built as {0x75, 0x94, 0x0E} from both bytes of
    // kIndSfrAddr1, and {0x75, 0x95, 0x5A} from the high byte of kIndSfrData1 and the value
    // argument, each reversed. The low byte 0xA5 does not appear.
    info.SetU16(pinfo::kIndSfrAddr1, 0x940E);
    info.SetU16(pinfo::kIndSfrData1, 0x95A5);
    b.transport->Reply({0x03, 0x5A});
    ASSERT_TRUE(b.pack.RunInstructPair(info, 0x5A));
    EXPECT_EQ(b.Bytes(1, 1, 8),
              (std::vector<uint8_t>{0x98, 2, 0x0E, 0x94, 0x75, 0x5A, 0x95, 0x75}));
    uint8_t value = 0;
    b.transport->Reply({0x03, 0x42});
    // Given a value pointer, reply byte 1 (0x42) is stored through it.
    ASSERT_TRUE(b.pack.RunInstruct(std::span<const Instruction>(four, 2), &value));
    EXPECT_EQ(value, 0x42);
    // Status 0x04 fails the pair even though a value byte follows.
    b.transport->Reply({0x04, 0x42});
    EXPECT_FALSE(b.pack.RunInstructPair(info, 0));
}

// SupplyByte maps selections 0 to 13 through a table and gives 0x00 for 14. ConnectChipEmul sends
// 0x90, the 12 chip id bytes, SupplyByte of the power selection, and a power-down time. That time
// is 0 for selection 3 and the stored 9 for selection 5, so selection 5 ends in 0xC2 then 9.
TEST(FlashUsbPack, ConnectCarriesIdPasswordAndTheSupplyByte) {
    const uint8_t expected[14] = {0x00, 0x01, 0x02, 0x00, 0xC1, 0xC2, 0xC0,
                                  0xC1, 0xC2, 0x81, 0x82, 0x80, 0x81, 0x82};
    for (uint8_t v = 0; v < 14; ++v) EXPECT_EQ(CFlashUsbPack::SupplyByte(v), expected[v]) << int(v);
    EXPECT_EQ(CFlashUsbPack::SupplyByte(14), 0x00);

    for (uint8_t power : {uint8_t{3}, uint8_t{5}}) {
        PackBench b;
        CProgramInfo info;
        for (size_t i = 0; i < 12; ++i) info.bytes[pinfo::kJtagChipId + i] = uint8_t(0xA0 + i);
        info.SetU8(pinfo::kPowerSelect, power);
        info.SetU8(pinfo::kPowerDownTime, 9);
        b.transport->Reply({0x03});
        ASSERT_TRUE(b.pack.ConnectChipEmul(info));
        EXPECT_EQ(b.Bytes(0, 1, 15),
                  (std::vector<uint8_t>{0x90, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8,
                                        0xA9, 0xAA, 0xAB, CFlashUsbPack::SupplyByte(power),
                                        static_cast<uint8_t>(power == 3 ? 0 : 9)}));
    }
}

// IndirectWrite sends 0x87, the first argument, 0x94, the second argument, 0x95, the address low
// byte first, the count, then data from byte 9. 56 data bytes fill indices 9 to 64, the last byte
// of the 65-byte report, so 57 is refused before anything is sent.
TEST(FlashUsbPack, IndirectAccessLayoutAndItsLimits) {
    PackBench b;
    std::vector<uint8_t> data(57, 0x11);
    EXPECT_FALSE(b.pack.IndirectWrite(0x0E, 0xA5, 0x40, data.data(), 57));
    EXPECT_TRUE(b.transport->writes.empty());

    b.transport->Reply({0x03});
    ASSERT_TRUE(b.pack.IndirectWrite(0x0E, 0xA5, 0x1234, data.data(), 56));
    EXPECT_EQ(b.Bytes(0, 1, 9),
              (std::vector<uint8_t>{0x87, 0x0E, 0x94, 0xA5, 0x95, 0x34, 0x12, 56, 0x11}));
    // Index 64 holds the 56th data byte, the last byte of the report.
    EXPECT_EQ(b.transport->writes[0][64], 0x11);

    // A full reply report: status 0x03, then bytes 1 to 32. Only the first 4 reach out, since 4
    // were asked for.
    HidReport reply{};
    reply[0] = 0x03;
    for (int i = 1; i <= 32; ++i) reply[i] = static_cast<uint8_t>(i);
    b.transport->replies.push_back(reply);
    uint8_t out[4] = {};
    ASSERT_TRUE(b.pack.IndirectRead(0, 0, 0x0400, out, 4));
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
    // The read request uses command 0x86 with the same register and address layout, and the count
    // in place of data.
    EXPECT_EQ(b.Bytes(1, 1, 8), (std::vector<uint8_t>{0x86, 0, 0x94, 0, 0x95, 0x00, 0x04, 4}));

    b.transport->Reply({0x03});
    // FlashOpEmul uses command 0x88 with the indirect layout and the address low byte first,
    // followed by the two fixed bytes listed.
    ASSERT_TRUE(b.pack.FlashOpEmul(0x0D, 0xD2, 0x1F80));
    EXPECT_EQ(b.Bytes(2, 1, 9),
              (std::vector<uint8_t>{0x88, 0x0D, 0x94, 0xD2, 0x95, 0x80, 0x1F, 0x01, 0x88}));
}

// EraseArea sends 0x25, the eight map bytes, addressWord and dataWord low byte first, two zero
// bytes, sectorSize low byte first, sectorCount, timeOrBlank and a final area byte. result takes
// reply byte 1.
TEST(FlashUsbPack, AreaCommandsCarryTheirFields) {
    PackBench b;
    AreaRequest r;
    r.map = {1, 2, 3, 4, 5, 6, 7, 8};
    r.addressWord = 0x0C0D;
    r.dataWord = 0xC3D2;
    r.sectorSize = 0x0400;
    r.sectorCount = 8;
    r.timeOrBlank = 40;
    r.area = fcmd::kEraseCode;
    b.transport->Reply({0x03, 0x01});
    uint8_t result = 0;
    ASSERT_TRUE(b.pack.EraseArea(r, result));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(b.Bytes(0, 1, 20),
              (std::vector<uint8_t>{0x25, 1,    2,    3, 4, 5,    6,    7, 8,  0x0D,
                                    0x0C, 0xD2, 0xC3, 0, 0, 0x00, 0x04, 8, 40, 0x0C}));

    // ProgramArea sends 0x27, the map (two bytes set, the array's rest zero), the three bytes
    // starting at kPvDboFlag, and a final 8.
    CProgramInfo info;
    info.bytes[pinfo::kPvDboFlag] = 0x01;
    info.bytes[pinfo::kPvDboFlag + 2] = 0x03;
    const std::array<uint8_t, 8> map{0xFF, 0x3F};
    b.transport->Reply({0x03, 0x00});
    ASSERT_TRUE(b.pack.ProgramArea(map, info, fcmd::kAreaOption, result));
    EXPECT_EQ(b.Bytes(1, 1, 13),
              (std::vector<uint8_t>{0x27, 0xFF, 0x3F, 0, 0, 0, 0, 0, 0, 0x01, 0, 0x03, 8}));

    // ProgramSnId sends 0x2D, the first argument, the serial bytes, its word low byte first, the
    // id bytes, and their word low byte first.
    const std::array<uint8_t, 8> sn{1, 2, 3, 4, 5, 6, 7, 8};
    const std::array<uint8_t, 8> id{9, 10, 11, 12, 13, 14, 15, 16};
    b.transport->Reply({0x03, 0x01});
    ASSERT_TRUE(b.pack.ProgramSnId(0x15, sn, 0x0102, id, 0x0304, result));
    EXPECT_EQ(b.Bytes(2, 1, 22),
              (std::vector<uint8_t>{0x2D, 0x15, 1,  2,  3,  4,  5,  6,  7,  8,    0x02,
                                    0x01, 9,    10, 11, 12, 13, 14, 15, 16, 0x04, 0x03}));
}

TEST(FlashUsbPack, WholeReportsAreTheTablesBytesAndNothingElse) {
    // Each request as the command table lays it out, report id and command included; every
    // byte not listed must be 0.
    CProgramInfo info;
    // These settings appear in the 0x22 and 0x24 reports; for example, kDackMaxCount 1000 goes out
    // as 0xE8, 0x03.
    info.SetU8(pinfo::kTck, 0x07);
    info.SetU8(pinfo::kPorTime, 0xF4);
    info.SetU16(pinfo::kDackMaxCount, 1000);
    for (size_t i = 0; i < 4; ++i) info.bytes[pinfo::kJtagChipId + i] = uint8_t(0x5A + i);
    for (size_t i = 0; i < 8; ++i) info.bytes[pinfo::kChipPassword + i] = uint8_t(0x10 + i);
    info.SetU8(pinfo::kPowerSelect, 2);
    info.SetU8(pinfo::kPowerDownTime, 4);
    std::array<uint8_t, 32> block{};
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(0xC0 + i);

    struct Case {
        const char* name;
        std::vector<uint8_t> reply;
        std::function<bool(CFlashUsbPack&)> call;
        std::vector<uint8_t> head;  // report bytes 0 ... n-1
    };
    // The 0x8C page report reuses the indirect layout with zero register arguments: address 0x0140
    // as 0x40, 0x01, then the count 32 before the block.
    std::vector<uint8_t> page = {0x00, 0x8C, 0x00, 0x94, 0x00, 0x95, 0x40, 0x01, 32};
    page.insert(page.end(), block.begin(), block.end());
    std::vector<uint8_t> write = {0x00, 0x8B, 0x20};
    write.insert(write.end(), block.begin(), block.end());
    uint8_t value = 0;
    uint8_t data[32] = {};
    const Case cases[] = {
        {"0x01",
         {0x03},
         [](CFlashUsbPack& p) {
             // FinishDownloadWr gives back no result, so this case passes once it returns.
             p.FinishDownloadWr();
             return true;
         },
         {0x00, 0x01, 0x42}},
        {"0x22",
         {0x03, 0x00},
         [&](CFlashUsbPack& p) { return p.SetParameterForOnLine(info); },
         {0x00, 0x22, 0x07, 0xF4, 0xE8, 0x03, 0x01, 0x00}},
        {"0x24",
         {0x03, 0x00, 0x01},
         [&](CFlashUsbPack& p) {
             uint8_t status = 0, detail = 0;
             // Success here also needs the status written back to be 0x03, the first reply byte.
             return p.ConnectChipWr(info, status, detail) && status == 0x03;
         },
         {0x00, 0x24, 0x5A, 0x5B, 0x5C, 0x5D, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x02,
          0x04}},
        {"0x71",
         {0x03},
         [](CFlashUsbPack& p) {
             return p.PowerCheck(0x0007, 0x00F4, 1000, {0x80, 0x00, 0x37, 0x00});
         },
         {0x00, 0x71, 0x07, 0x00, 0xF4, 0x00, 0xE8, 0x03, 0x80, 0x00, 0x37, 0x00}},
        {"0x81",
         {0x03},
         [](CFlashUsbPack& p) { return p.MemoryWriteData(0x0095, 0xD2); },
         {0x00, 0x81, 0x95, 0x00, 0x01, 0xD2}},
        {"0x89",
         {0x03, 0x00},
         [&](CFlashUsbPack& p) { return p.FlashReadModeSet(0x013E, 4, value); },
         {0x00, 0x89, 0x3E, 0x01, 0x04}},
        {"0x8A",
         {0x03, 0x00, 0xAA},
         [&](CFlashUsbPack& p) { return p.ReadBlock32(32, data, value); },
         {0x00, 0x8A, 0x20}},
        {"0x8B",
         {0x03, 0x00},
         [&](CFlashUsbPack& p) { return p.WriteBlock32(block, value); },
         write},
        {"0x8C", {0x03}, [&](CFlashUsbPack& p) { return p.ProgramPageEmul(0x0140, block); }, page},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PackBench b;
        // A zeroed full report is pushed and the short reply copied over its start, so reply bytes
        // not listed are 0.
        b.transport->replies.push_back({});
        std::copy(c.reply.begin(), c.reply.end(), b.transport->replies.back().begin());
        // Each command must finish in exactly one write.
        ASSERT_TRUE(c.call(b.pack));
        ASSERT_EQ(b.transport->writes.size(), 1u);
        // 65 bytes, the report id and 64 more. Every byte past the listed head must stay 0.
        std::vector<uint8_t> expected(65, 0);
        std::copy(c.head.begin(), c.head.end(), expected.begin());
        const auto& w = b.transport->writes[0];
        EXPECT_EQ(std::vector<uint8_t>(w.begin(), w.end()), expected);
    }
}

}  // namespace
}  // namespace qk
