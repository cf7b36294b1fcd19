// The serial port on a real pseudo-terminal: the test holds the master side and plays the
// device.
#include "burner/cn_comm.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "burner/debug_log.h"
#include "burner/terminal_device.h"
#include "sim/pty_pair.h"

namespace qk {
namespace {

// Each test gets a fresh pseudo-terminal pair. The port under test opens the slave path while the
// helpers below read and write the master fd. The debug sink is redirected into `traces`, so tests
// can check what the port reported.
class CnCommTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pty.Valid());
        // The lambda captures `this` and appends every trace to `traces`. The sink it replaces is
        // kept in `previous` so TearDown can put it back; otherwise later tests would log into a
        // fixture that no longer exists.
        previous = SetDebugSink([this](std::string_view text) { traces += text; });
    }
    void TearDown() override { SetDebugSink(previous); }

    // What the device side receives within a short while.
    std::string DeviceReads() {
        std::string got;
        char buffer[256];
        pollfd wait{pty.MasterFd(), POLLIN, 0};
        // Keeps reading while each poll sees data within 200 ms. The result holds everything sent
        // up to the first 200 ms quiet spell, and an idle line returns "" after about 200 ms.
        while (::poll(&wait, 1, 200) > 0) {
            const ssize_t n = ::read(pty.MasterFd(), buffer, sizeof buffer);
            // A read error or end of input (for example, once the master is closed) ends the
            // collection with what was gathered so far.
            if (n <= 0) break;
            got.append(buffer, static_cast<size_t>(n));
        }
        return got;
    }
    // A short or failed write fails the test. Because this helper returns void, the ASSERT leaves
    // only the helper, not the calling test.
    void DeviceWrites(const std::string& bytes) {
        ASSERT_EQ(::write(pty.MasterFd(), bytes.data(), bytes.size()),
                  static_cast<ssize_t>(bytes.size()));
    }
    // Only the n bytes the port reports are kept, so a read that times out with nothing pending
    // gives an empty string.
    std::string PortReads(CnComm& port, uint32_t count) {
        std::vector<uint8_t> buffer(count);
        const uint32_t n = port.Read(buffer.data(), count);
        return std::string(buffer.begin(), buffer.begin() + n);
    }
    // Adapts a std::string to the port's byte-pointer interface and returns the count the port
    // reports sent.
    static uint32_t Write(CnComm& port, const std::string& bytes) {
        return port.Write(reinterpret_cast<const uint8_t*>(bytes.data()),
                          static_cast<uint32_t>(bytes.size()));
    }

    CPtyPair pty;
    std::string traces;
    DebugSink previous;
};

// Numbers 0, -1 and 1025 are refused before a device is named. Valid numbers n map to
// /dev/ttyS(n-1): 1 gives ttyS0, and 1024 gives ttyS1023.
TEST_F(CnCommTest, PortNumbersOutsideTheRangeAreRefusedWithoutTouchingTheSystem) {
    for (int number : {0, -1, 1025}) {
        CnComm port;
        EXPECT_FALSE(port.Open(number, 115200)) << number;
        EXPECT_FALSE(port.IsOpen());
        EXPECT_EQ(port.DeviceName(), "") << "no device was even named for " << number;
    }
    // An empty trace shows the refusals logged nothing.
    EXPECT_EQ(traces, "");
    EXPECT_EQ(CnComm::DeviceNameOf(1), "/dev/ttyS0");
    EXPECT_EQ(CnComm::DeviceNameOf(1024), "/dev/ttyS1023");
}

TEST_F(CnCommTest, WritesAndReadsBytesAndCountsThem) {
    CnComm port;
    ASSERT_TRUE(port.Open(pty.SlavePath(), 115200)) << traces;
    // The control byte 0x7F and the high byte 0xFE check that the line passes bytes raw, with no
    // translation either way.
    EXPECT_EQ(Write(port, std::string("\x7F\x01\xFE", 3)), 3u);
    EXPECT_EQ(DeviceReads(), std::string("\x7F\x01\xFE", 3));
    DeviceWrites("y1234");
    EXPECT_EQ(PortReads(port, 5), "y1234");
    // The counters count bytes, not calls: 3 went out in one write and 5 came in through one read.
    EXPECT_EQ(port.BytesSent(), 3u);
    EXPECT_EQ(port.BytesReceived(), 5u);
    // Nothing pending: the read ends empty when its time is up.
    EXPECT_EQ(PortReads(port, 4), "");
}

TEST_F(CnCommTest, AWriteDiscardsALateReplyToThePreviousCommand) {
    CnComm port;
    ASSERT_TRUE(port.Open(pty.SlavePath(), 115200));
    DeviceWrites("late answer");
    // The pause lets "late answer" reach the port's input before the write, so the write itself
    // must drop it; only "fresh", sent afterwards, is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(Write(port, "next"), 4u);
    EXPECT_EQ(DeviceReads(), "next");
    DeviceWrites("fresh");
    EXPECT_EQ(PortReads(port, 64), "fresh");
}

TEST_F(CnCommTest, APauseLongerThanTheGapBetweenBytesEndsTheRead) {
    CnComm port;
    ASSERT_TRUE(port.Open(pty.SlavePath(), 115200));
    // Room for 1000 bytes gives the read five seconds in all; the pause ends it much earlier.
    std::thread device([this] {
        DeviceWrites("abc");
        // 400 ms is longer than the pause the port allows between bytes, so the first read returns
        // "abc" alone and the second read picks up "def".
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        DeviceWrites("def");
    });
    EXPECT_EQ(PortReads(port, 1000), "abc");
    device.join();
    EXPECT_EQ(PortReads(port, 1000), "def");
}

TEST_F(CnCommTest, TheWholeReadEndsAfterItsTotalTimeEvenWhileBytesKeepComing) {
    CnComm port;
    ASSERT_TRUE(port.Open(pty.SlavePath(), 115200));
    // 100 bytes may take 5 ms each plus 20 ms; the device sends one byte every 10 ms, well
    // inside the gap allowed between bytes, for two seconds.
    std::atomic<bool> stop{false};
    // The stop flag ends the sender once the read has returned, so join does not wait out all 200
    // bytes (two seconds).
    std::thread device([this, &stop] {
        for (int i = 0; i < 200 && !stop; ++i) {
            DeviceWrites("x");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    const std::string got = PortReads(port, 100);
    stop = true;
    device.join();
    EXPECT_GT(got.size(), 0u);
    // 100 × 5 + 20 = 520 ms in all lets in about 52 bytes at one per 10 ms, so some but fewer than
    // 100 arrive.
    EXPECT_LT(got.size(), 100u);
}

TEST_F(CnCommTest, AClosedPortReadsAndWritesNothing) {
    // A port that was never opened returns 0 for both calls.
    CnComm never;
    uint8_t byte = 0x7F;
    EXPECT_EQ(never.Read(&byte, 1), 0u);
    EXPECT_EQ(never.Write(&byte, 1), 0u);

    CnComm port;
    ASSERT_TRUE(port.Open(pty.SlavePath(), 115200));
    // A zero-length write on an open port sends and counts nothing.
    EXPECT_EQ(port.Write(&byte, 0), 0u);
    port.Close();
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.Write(&byte, 1), 0u);
    EXPECT_EQ(port.Read(&byte, 1), 0u);
    // Nothing written after Close reached the device.
    EXPECT_EQ(DeviceReads(), "");
}

TEST_F(CnCommTest, ALineThatHangsUpClosesThePortAndSaysWhyOnTheDebugChannel) {
    CnComm port;
    ASSERT_TRUE(port.Open(pty.SlavePath(), 115200));
    // Closing the master hangs up the slave side, so the port's next read fails instead of timing
    // out.
    pty.CloseMaster();
    uint8_t buffer[4];
    EXPECT_EQ(port.Read(buffer, 4), 0u);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_NE(traces.find("ReadFile failed with last err:"), std::string::npos) << traces;
    // Once the failed read has closed the port, further reads return 0 at once.
    EXPECT_EQ(port.Read(buffer, 4), 0u);
}

TEST_F(CnCommTest, OpenRefusesWhatIsNoFreeSerialDevice) {
    CnComm first;
    ASSERT_TRUE(first.Open(pty.SlavePath(), 115200));
    struct Case {
        std::string device;
        uint32_t baud;
    };
    const Case cases[] = {
        {pty.SlavePath(), 115200},                  // in use by `first`
        {"/dev/null", 115200},                      // a character device, not a terminal
        {"/nonexistent/ttyUSB9", 115200},           // no such device
        {testing::TempDir(), 115200},               // a folder
    };
    for (const Case& c : cases) {
        CnComm port;
        EXPECT_FALSE(port.Open(c.device, c.baud)) << c.device;
        EXPECT_FALSE(port.IsOpen()) << c.device;
    }
    first.Close();
    CnComm odd;
    // A rate the line cannot run makes Open fail even on a free device.
    EXPECT_FALSE(odd.Open(pty.SlavePath(), 12345)) << "a rate the line cannot run";
    CnComm again;
    EXPECT_TRUE(again.Open(pty.SlavePath(), 115200)) << "free again once the first closed it";
}

TEST_F(CnCommTest, ARefusedOpenLeavesTheHoldersPortAsItWas) {
    CnComm holder;
    ASSERT_TRUE(holder.Open(pty.SlavePath(), 115200));
    DeviceWrites("pending");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the line delivers the bytes
    CnComm other;
    // The refused open must not flush the holder's input: the 7 pending bytes are still read by
    // the holder afterwards.
    EXPECT_FALSE(other.Open(pty.SlavePath(), 115200));
    EXPECT_EQ(PortReads(holder, 7), "pending") << "the holder's input was thrown away";
    // The holder's exclusive claim stands: a plain open is refused, or, with the rights to
    // ignore it, finds the flag still set.
    const int fd = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    // A process allowed to bypass the exclusive flag gets an fd, and TIOCGEXCL then reports
    // whether the flag is still set.
    if (fd >= 0) {
        int held = 0;
        EXPECT_EQ(::ioctl(fd, TIOCGEXCL, &held), 0);
        EXPECT_NE(held, 0) << "the holder's exclusive flag was cleared";
        ::close(fd);
    } else {
        // An exclusive terminal refuses an ordinary open with EBUSY.
        EXPECT_EQ(errno, EBUSY);
    }
}

// IsTerminalDeviceIn reads a driver table in the /proc/tty/drivers layout (name, path, major,
// minor or minor range, type). Only device numbers inside a listed major and minor range count as
// terminals.
TEST(TerminalDevice, OnlyTheListedTerminalDriversCount) {
    const std::string drivers =
        "/dev/tty             /dev/tty        5       0 system:/dev/tty\n"
        "serial               /dev/ttyS       4      64-111 serial\n"
        "pty_slave            /dev/pts      136 0-1048575 pty:slave\n"
        "usbserial            /dev/ttyUSB   188 0-511 serial\n";
    struct Case {
        const char* name;
        unsigned major;
        unsigned minor;
        bool terminal;
    };
    // Major 4 minor 63 lies below the serial range 64-111; 5:2 misses the /dev/tty line, which
    // lists minor 0 only; major 10 has no line at all.
    for (const Case& c : {Case{"ttyS0", 4, 64, true}, Case{"ttyS47", 4, 111, true},
                          Case{"a console below the serial range", 4, 63, false},
                          Case{"ttyUSB0", 188, 0, true}, Case{"pts/7", 136, 7, true},
                          Case{"/dev/tty", 5, 0, true}, Case{"/dev/ptmx", 5, 2, false},
                          Case{"/dev/null", 1, 3, false}, Case{"a watchdog", 10, 130, false}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsTerminalDeviceIn(drivers, makedev(c.major, c.minor)), c.terminal);
    }
    // Real files: /dev/null is a character device but not a terminal, and a directory is not a
    // terminal either.
    EXPECT_FALSE(IsTerminalDevice("/dev/null"));
    EXPECT_FALSE(IsTerminalDevice(testing::TempDir()));
}

TEST_F(CnCommTest, WritesInARowAllReachTheDeviceAtTheFastBootLoaderRate) {
    // A command sent in pieces: each write discards late input, never what went out before.
    CnComm port;
    // 256000 is the boot loader rate; the port must accept it on the pseudo-terminal.
    ASSERT_TRUE(port.Open(pty.SlavePath(), 256000));
    ASSERT_EQ(Write(port, "header"), 6u);
    ASSERT_EQ(Write(port, "-piece1"), 7u);
    ASSERT_EQ(Write(port, "-piece2"), 7u);
    // All three pieces arrive in order, because each write drops pending input only, never output
    // already queued.
    EXPECT_EQ(DeviceReads(), "header-piece1-piece2");
}

TEST_F(CnCommTest, EvenParityRunsWhereTheLineTakesItAndIsDroppedVisiblyWhereNot) {
    CnComm port;
    ASSERT_TRUE(port.Open(pty.SlavePath(), 115200, CnComm::Parity::Even));
    // A line that cannot take even parity makes the port fall back to None and report "runs 8N1".
    // Either way, bytes still pass.
    if (port.LineParity() == CnComm::Parity::None) {
        EXPECT_NE(traces.find("runs 8N1"), std::string::npos) << traces;
    }
    ASSERT_EQ(Write(port, "ok"), 2u);
    EXPECT_EQ(DeviceReads(), "ok");
}

}  // namespace
}  // namespace qk
