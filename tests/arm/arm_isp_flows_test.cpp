// The ISP flows of burn mode 2 against the simulated chip boot loader, with the texts and the
// progress the main window sees.
#include "arm/arm_isp_flows.h"

#include <gtest/gtest.h>

#include <vector>

#include "arm/isp_bench.h"
#include "burner/cn_comm.h"

namespace qk {
namespace {

using test::Bytes;
using test::Pattern;

// Gives the flow tests the window's log and progress records and a way to switch the burner to the
// serial channel.
class IspFlows : public test::IspBench {
protected:
    RecordingMainWindow& Window() { return bench.window; }
    bool Logged(const std::string& text) { return Window().LogContains(text); }
    // Progress positions in the order the flow set them, across every range.
    std::vector<int> Positions() { return Window().progressPositions; }
    // Uses the serial port on the pseudo-terminal instead of the instrument.
    void SelectSerialPort() {
        ASSERT_TRUE(onPty.Valid());
        // The device path decides the channel, so the pseudo-terminal's slave path makes the flows
        // use the serial pack.
        burner->SetDevicePath(onPty.SlavePath());
    }
};

// With steps 0x00 the flow still handshakes, logs the version and "Start Erase", and jumps once to
// 0x08000000. Byte 0x10 keeps its 0x00 because nothing was erased, and only the preparation range
// 7 with positions 0..4 appears.
TEST_F(IspFlows, WithEraseAndProgramOffItStillSynchronisesReadsTheVersionAndJumps) {
    relay->Chip().Flash()[0x10] = 0x00;
    EXPECT_TRUE(IspAutoProgram(*burner, 0x00, Pattern(2048)));
    EXPECT_TRUE(Logged("Start Hand"));
    EXPECT_TRUE(Logged("Get Bootloader version 31, Option byte 1 :00 ,Option byte 2 :00"));
    EXPECT_TRUE(Logged("Start Erase"));
    EXPECT_FALSE(Logged("Start Write"));
    EXPECT_EQ(relay->Chip().GoCount(), 1u);
    EXPECT_EQ(relay->Chip().LastGoAddress(), 0x08000000u);
    EXPECT_EQ(relay->Chip().Flash()[0x10], 0x00) << "nothing erased";
    EXPECT_EQ(relay->Chip().Flash()[0x11], 0xFF) << "nothing written";
    EXPECT_EQ(Window().progressRanges, std::vector<int>{7});
    EXPECT_EQ(Positions(), (std::vector<int>{0, 1, 2, 3, 4}));
}

// 1500 bytes make two 1 KB pieces, giving a second range of 4: two writes, then two verifies. The
// first piece is 4 × 256 boot-loader writes and the last 476 bytes are 256 + 220, giving N-1
// values 255 ×5 and 219.
TEST_F(IspFlows, FifteenHundredBytesAreTwoPiecesWithProgressToFour) {
    const Bytes code = Pattern(1500);
    EXPECT_TRUE(IspAutoProgram(*burner, kIspStepErase | kIspStepProgram, code));
    EXPECT_EQ(Window().progressRanges, (std::vector<int>{7, 4}));
    // 0..4 for the preparation, then write 1, 2; verify from 2 to 3, 4.
    EXPECT_EQ(Positions(), (std::vector<int>{0, 1, 2, 3, 4, 0, 1, 2, 2, 3, 4}));
    EXPECT_TRUE(std::equal(code.begin(), code.end(), relay->Chip().Flash().begin()));
    EXPECT_EQ(relay->Chip().Flash()[1500], 0xFF);
    // Boot-loader writes: 256 x 4 for the first KB, then 256 + 220 for the last 476 bytes.
    std::vector<uint8_t> counts;
    // The data report comes two reports after the 31 CE report, which is why i + 2 must stay
    // inside the record.
    for (size_t i = 0; i + 2 < recorder->writes.size(); ++i) {
        if (test::Relayed(recorder->writes[i]) == Bytes{0x31, 0xCE})
            counts.push_back(recorder->writes[i + 2][1]);  // N-1 leads the data sequence
    }
    EXPECT_EQ(counts, (std::vector<uint8_t>{255, 255, 255, 255, 255, 219}));
}

// Each case breaks one stage and checks the flow's error text and that no jump follows. The Go
// case uses steps 0x00 so the run reaches the jump without erasing or writing.
TEST_F(IspFlows, ANoAtEveryStageFailsWithItsText) {
    struct Case {
        uint8_t command;  // 0x7F: the chip stays silent
        uint8_t steps;
        const char* text;
    };
    const Case cases[] = {
        {0x7F, 0x05, "Error: ISP handshake failed"}, {0x01, 0x05, "Error: Failed to get version"},
        {0x43, 0x05, "Error: Erase failed"},         {0x31, 0x05, "Error: Write failed"},
        {0x11, 0x05, "Error: Verify failed"},        {0x21, 0x00, "Error: GoStart failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        relay->Chip().ClearFaults();
        // 0x7F is not a refused command: it marks the silent-chip case, where the chip never
        // answers the sync.
        if (c.command == 0x7F) {
            relay->Chip().SetSilent(true);
        } else {
            relay->Chip().Refuse(c.command, IspStage::Command);
        }
        const uint32_t goes = relay->Chip().GoCount();
        // The log is cleared so the expected text must come from this run.
        Window().log.Clear();
        EXPECT_FALSE(IspAutoProgram(*burner, c.steps, Pattern(3000)));
        EXPECT_TRUE(Logged(c.text)) << Window().LogTextNow();
        EXPECT_EQ(relay->Chip().GoCount(), goes) << "no jump after a failure";
    }
}

// Through the serial port alone, with both instruments unplugged, 16 KiB programs correctly. A
// refused write data stage then names the first 1 KB piece at 0x08000000.
TEST_F(IspFlows, SerialPortProgramsWithoutAnyInstrumentAndClosesThePortOnFailure) {
    SelectSerialPort();
    bench.simulator->Unplug(bench.wr);
    bench.simulator->Unplug(bench.emul);
    const Bytes code = Pattern(16 * 1024);
    EXPECT_TRUE(IspAutoProgram(*burner, kIspStepErase | kIspStepProgram, code));
    {
        std::lock_guard lock(onPty.Mutex());
        EXPECT_TRUE(std::equal(code.begin(), code.end(), onPty.Chip().Flash().begin()));
        onPty.Chip().Refuse(0x31, IspStage::Data);
    }
    EXPECT_FALSE(IspAutoProgram(*burner, kIspStepProgram, code));
    EXPECT_TRUE(Logged("Error: Write failed at 0x08000000 (1024 bytes)")) << Window().LogTextNow();
    CnComm after;
    EXPECT_TRUE(after.Open(onPty.SlavePath(), 115200)) << "the flow gave the port back";

    // `after` is closed before `holder` opens, so `holder` alone keeps the port busy and the flow
    // cannot open its channel.
    CnComm holder;
    after.Close();
    ASSERT_TRUE(holder.Open(onPty.SlavePath(), 115200));
    EXPECT_FALSE(IspAutoProgram(*burner, kIspStepProgram, code));
    EXPECT_TRUE(Logged("Error: Failed to open ISP channel"));
}

// Reading 3000 bytes from 0x08000100 fills the image from its start in 1 KB pieces, so the
// progress goes 0, 1024, 2048 then 3000. Image byte 3000 keeps its 0xEE.
TEST_F(IspFlows, ReadFillsTheImageFromTheAddressInKilobytePieces) {
    const Bytes code = Pattern(5000);
    std::copy(code.begin(), code.end(), relay->Chip().Flash().begin());
    Bytes image(8192, 0xEE);
    EXPECT_TRUE(IspRead(*burner, 0x08000100, image, 3000));
    EXPECT_TRUE(std::equal(code.begin() + 0x100, code.begin() + 0x100 + 3000, image.begin()));
    EXPECT_EQ(image[3000], 0xEE);
    EXPECT_EQ(Window().progressRanges, std::vector<int>{3000});
    EXPECT_EQ(Positions(), (std::vector<int>{0, 1024, 2048, 3000}));

    // A size past the image reads what fits; size 0 reads nothing and succeeds.
    Bytes small(1500, 0xEE);
    // A 0x10000 size into a 1500-byte image reads only the 1500 bytes that fit.
    EXPECT_TRUE(IspRead(*burner, 0x08000000, small, 0x10000));
    EXPECT_TRUE(std::equal(small.begin(), small.end(), code.begin()));
    Window().progressRanges.clear();
    EXPECT_TRUE(IspRead(*burner, 0x08000000, image, 0));
    EXPECT_TRUE(Window().progressRanges.empty());

    // A refused read address stage fails with the read error, and a silent chip fails earlier, at
    // the handshake.
    relay->Chip().Refuse(0x11, IspStage::Address);
    EXPECT_FALSE(IspRead(*burner, 0x08000000, image, 3000));
    EXPECT_TRUE(Logged("Error: ISP read failed"));
    relay->Chip().SetSilent(true);
    EXPECT_FALSE(IspRead(*burner, 0x08000000, image, 3000));
    EXPECT_TRUE(Logged("Error: ISP handshake failed"));
}

}  // namespace
}  // namespace qk
