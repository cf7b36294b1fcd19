// The option page that a read or verify erases on the chip and writes back: a fault at the
// reconnect or at any write-back report must neither lose the page nor pass, and the next
// connect to the chip, even after a restart of the program, puts the page back.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "flash_fixture.h"

namespace qk {
namespace {

using test::FlashBench;
using OptionBytes = std::array<uint8_t, 256>;

constexpr const char* kNotRestored = "The OPTION page of chip ZF101 is not restored (";
constexpr const char* kWrittenBack = "The OPTION page kept for chip ZF101 was written back.";

enum class Op { Read, Verify };

// The operations that erase option page 0 and write it back.
struct Route {
    const char* name;
    InstrumentKind kind;
    Op op;
    int series;
};
const Route kRoutes[] = {
    {"EMUL read, series 0", InstrumentKind::EMUL, Op::Read, 0},
    {"EMUL read, series 1", InstrumentKind::EMUL, Op::Read, 1},
    {"EMUL verify, series 0", InstrumentKind::EMUL, Op::Verify, 0},
    {"EMUL verify, series 1", InstrumentKind::EMUL, Op::Verify, 1},
    {"WR read, series 0", InstrumentKind::WR, Op::Read, 0},
    {"WR read, series 1", InstrumentKind::WR, Op::Read, 1},
};

// Page 0 with byte 0x3E set, so that the operation erases and rewrites it, and page 1.
OptionBytes ChipOptionBytes() {
    OptionBytes bytes{};
    for (size_t i = 0; i < 128; ++i) bytes[i] = static_cast<uint8_t>(0x40 + i);
    for (size_t i = 128; i < 256; ++i) bytes[i] = static_cast<uint8_t>(0x90 ^ i);
    return bytes;
}

// A chip that holds the project: its code, and the option bytes the project has too.
void Prepare(FlashBench& bench, const Route& route) {
    ASSERT_TRUE(bench.Attach());
    bench.LoadPattern(0x800);
    std::copy_n(bench.burner->codeImage.begin(), 0x800, bench.Chip().code.begin());
    bench.Chip().option = ChipOptionBytes();
    std::copy(bench.Chip().option.begin(), bench.Chip().option.end(),
              bench.burner->optionImage.begin());
    bench.burner->SERIES = route.series;
    bench.transport->writes.clear();
}

bool RunRoute(FlashBench& bench, const Route& route) {
    return route.op == Op::Read ? bench.burner->Read(0, {}, 0) : bench.burner->Verify();
}

// Positions, in the requests of one operation, of the connect that follows the erase and of
// every report that writes the page back.
std::vector<std::pair<std::string, size_t>> WriteBackReports(const Route& route) {
    FlashBench bench(route.kind);
    Prepare(bench, route);
    EXPECT_TRUE(RunRoute(bench, route)) << bench.burner->errorText;
    const auto& w = bench.transport->writes;
    std::vector<size_t> pieces;
    std::vector<size_t> modes;
    for (size_t i = 0; i < w.size(); ++i) {
        const bool emulPiece = w[i][1] == 0x87 && w[i][4] == 0xA5 && w[i][8] == 32;
        if (emulPiece || w[i][1] == 0x8B) pieces.push_back(i);
        if (w[i][1] == 0x89 && w[i][4] == 2) modes.push_back(i);
    }
    EXPECT_EQ(pieces.size(), 4u);
    if (pieces.size() != 4) return {};
    auto lastBefore = [&](uint8_t command, size_t end) {
        size_t found = 0;
        for (size_t i = 0; i < end; ++i) {
            if (w[i][1] == command) found = i;
        }
        return found;
    };
    std::vector<std::pair<std::string, size_t>> points;
    if (route.kind == InstrumentKind::EMUL) {
        points.emplace_back("reconnect", lastBefore(0x90, pieces[0]));
    } else {
        const size_t window = lastBefore(0x98, modes.front());
        points.emplace_back("reconnect", lastBefore(0x24, window));
        points.emplace_back("option window", window);
        for (size_t k = 0; k < modes.size(); ++k) {
            points.emplace_back("write mode " + std::to_string(k), modes[k]);
        }
    }
    for (size_t k = 0; k < pieces.size(); ++k) {
        points.emplace_back("piece " + std::to_string(k), pieces[k]);
    }
    return points;
}

// The next connect to the chip, by a program started again: a read of the chip information,
// which by itself leaves the option bytes alone.
void ConnectAgain(FlashBench& bench) {
    bench.instrument->Faults() = {};
    bench.instrument->SetPlugged(true);
    bench.Restart();
    ASSERT_TRUE(bench.Attach());
    EXPECT_TRUE(bench.burner->OptionBytes(0, {}, 0)) << bench.burner->errorText;
}

TEST(FlashOptionPage, AFaultThatOutlastsTheRetriesFailsAndTheNextConnectRestoresThePage) {
    enum class Fault { Unplug, Silent };
    for (const Route& route : kRoutes) {
        for (const auto& [where, at] : WriteBackReports(route)) {
            for (Fault fault : {Fault::Unplug, Fault::Silent}) {
                SCOPED_TRACE(std::string(route.name) + ", " + where +
                             (fault == Fault::Unplug ? ", unplugged" : ", silent"));
                FlashBench bench(route.kind);
                Prepare(bench, route);
                if (fault == Fault::Unplug) {
                    bench.instrument->Faults().unplugAfterReports =
                        static_cast<int>(bench.instrument->ReportCount() + at);
                } else {
                    auto seen = std::make_shared<size_t>(0);
                    bench.instrument->Faults().silent = true;
                    bench.instrument->Faults().appliesTo = [seen, at](const HidOutReport&) {
                        return (*seen)++ >= at;
                    };
                }

                EXPECT_FALSE(RunRoute(bench, route));
                EXPECT_NE(bench.burner->errorText.find(kNotRestored), std::string::npos)
                    << bench.burner->errorText;
                EXPECT_TRUE(bench.window.LogContains(kNotRestored));

                ConnectAgain(bench);
                EXPECT_EQ(bench.Chip().option, ChipOptionBytes());
                EXPECT_TRUE(bench.window.LogContains(kWrittenBack));
            }
        }
    }
}

TEST(FlashOptionPage, OneRefusedReportIsRetriedAndTheOperationPasses) {
    for (const Route& route : kRoutes) {
        for (const auto& [where, at] : WriteBackReports(route)) {
            SCOPED_TRACE(std::string(route.name) + ", " + where);
            FlashBench bench(route.kind);
            Prepare(bench, route);
            auto seen = std::make_shared<size_t>(0);
            bench.instrument->Faults().wrongStatus = true;
            bench.instrument->Faults().appliesTo = [seen, at](const HidOutReport&) {
                return (*seen)++ == at;
            };

            EXPECT_TRUE(RunRoute(bench, route)) << bench.burner->errorText;
            EXPECT_EQ(bench.Chip().option, ChipOptionBytes());
            ConnectAgain(bench);
            EXPECT_FALSE(bench.window.LogContains("kept for chip"));
        }
    }
}

TEST(FlashOptionPage, AFailedWrReadKeepsItsFirstErrorNextToTheRestoreFailure) {
    FlashBench bench(InstrumentKind::WR);
    Prepare(bench, kRoutes[4]);
    // ZF101: the option save reads 1 + 4 pieces, each twice; the 20th read is a code piece. From
    // there on the programmer answers nothing.
    auto reads = std::make_shared<int>(0);
    bench.instrument->Faults().silent = true;
    bench.instrument->Faults().appliesTo = [reads](const HidOutReport& r) {
        if (r[1] == 0x8A) ++*reads;
        return *reads >= 20;
    };

    EXPECT_FALSE(bench.burner->Read(0, {}, 0));
    EXPECT_EQ(bench.burner->errorText.rfind(std::string("Failed to read CODE! ") + kNotRestored, 0),
              0u)
        << bench.burner->errorText;

    ConnectAgain(bench);
    EXPECT_EQ(bench.Chip().option, ChipOptionBytes());
}

TEST(FlashOptionPage, AnotherChipOfTheModelKeepsItsBytesAndThePageWaitsForItsOwnChip) {
    const Route& route = kRoutes[0];
    FlashBench bench(route.kind);
    Prepare(bench, route);
    const size_t reconnect = WriteBackReports(route).front().second;
    bench.instrument->Faults().unplugAfterReports =
        static_cast<int>(bench.instrument->ReportCount() + reconnect);
    ASSERT_FALSE(RunRoute(bench, route));
    const OptionBytes erased = bench.Chip().option;
    EXPECT_TRUE(
        std::all_of(erased.begin(), erased.begin() + 128, [](uint8_t b) { return b == 0; }));

    // Another ZF101 on the target: its option bytes are its own.
    OptionBytes other{};
    for (size_t i = 0; i < other.size(); ++i) other[i] = static_cast<uint8_t>(0x11 ^ i);
    bench.Chip().option = other;
    ConnectAgain(bench);
    EXPECT_EQ(bench.Chip().option, other);
    EXPECT_TRUE(bench.window.LogContains("The connected chip holds other OPTION bytes"));
    EXPECT_FALSE(bench.window.LogContains(kWrittenBack));

    // The first chip is back.
    bench.Chip().option = erased;
    ConnectAgain(bench);
    EXPECT_EQ(bench.Chip().option, ChipOptionBytes());
    EXPECT_TRUE(bench.window.LogContains(kWrittenBack));
}

TEST(FlashOptionPage, TwoChipsThatLostTheirPagesGetEachTheirOwnBack) {
    const Route& route = kRoutes[0];
    FlashBench bench(route.kind);
    Prepare(bench, route);
    const size_t reconnect = WriteBackReports(route).front().second;
    bench.instrument->Faults().unplugAfterReports =
        static_cast<int>(bench.instrument->ReportCount() + reconnect);
    ASSERT_FALSE(RunRoute(bench, route));
    const OptionBytes chipA = bench.Chip().option;

    // A second ZF101 loses its page too: the probe stops answering after two pieces of the
    // write-back.
    OptionBytes bytesB{};
    for (size_t i = 0; i < bytesB.size(); ++i) bytesB[i] = static_cast<uint8_t>(0xA0 + i);
    bench.Chip().option = bytesB;
    bench.instrument->Faults() = {};
    bench.instrument->SetPlugged(true);
    bench.Restart();
    ASSERT_TRUE(bench.Attach());
    auto pieces = std::make_shared<int>(0);
    bench.instrument->Faults().silent = true;
    bench.instrument->Faults().appliesTo = [pieces](const HidOutReport& r) {
        if (r[1] == 0x87 && r[8] == 32) ++*pieces;
        return *pieces > 2;
    };
    ASSERT_FALSE(bench.burner->Read(0, {}, 0));
    EXPECT_NE(bench.burner->errorText.find(kNotRestored), std::string::npos);

    // Each chip gets its own page, whichever comes first.
    ConnectAgain(bench);
    EXPECT_EQ(bench.Chip().option, bytesB);
    bench.Chip().option = chipA;
    ConnectAgain(bench);
    EXPECT_EQ(bench.Chip().option, ChipOptionBytes());
}

}  // namespace
}  // namespace qk
