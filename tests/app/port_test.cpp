/*
 * Tests how instruments are named in the port list and how CPort keeps its selection.
 * InstrumentName builds a display name from a device path, an instrument kind and a name prefix.
 * CPort::RefreshAll lists the simulator's instruments of the kind set by SetDeviceKind, and Append
 * adds serial-port entries after them. The selection stays tied to a path across refreshes:
 * Normalize returns the index of the selected entry, falling back to 0, and ResolveSelectedPath
 * finds an instrument again after it restarts under another path.
 */
#include "app/port.h"

#include <gtest/gtest.h>

#include "sim/sim_transport.h"
#include "sim/simulator.h"

namespace qk {
namespace {

TEST(InstrumentName, ByKindAndPathLength) {
    const std::string longPath = "sim-hid:0d28:0204:514b5752000120261216000a";
    struct Case {
        std::string path;
        const char* kind;
        const char* prefix;
        std::string name;
    };
    // Tag of characters 8..39 of longPath, summed byte by byte modulo 256.
    uint8_t tag = 0;
    for (size_t i = 8; i < 40; ++i) tag = static_cast<uint8_t>(tag + longPath[i]);
    // Large enough for two hex digits and the terminator.
    char hex[4];
    std::snprintf(hex, sizeof hex, "%X", tag);
    // An empty prefix yields the same name as the first case's prefix, and EMUL names carry no
    // tag. A boot path or a 31-character path gives the boot-loader name, and kind ARM gives an
    // empty name.
    const Case cases[] = {
        {longPath, "WR", "QK", std::string("QK-Programmer#") + hex},
        {longPath, "WR", "", std::string("QK-Programmer#") + hex},
        {longPath, "WR", "NS", std::string("NS-Programmer#") + hex},
        {longPath, "EMUL", "QK", "QK-Debugger"},
        {"sim-boot:0d28:20261216000a", "WR", "QK", "Bootloader Update"},
        {std::string(31, 'x'), "EMUL", "QK", "Bootloader Update"},
        {longPath, "ARM", "QK", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + c.kind);
        EXPECT_EQ(InstrumentName(c.path, c.kind, c.prefix), c.name);
    }
}

TEST(InstrumentName, TagCoversCharacters8To39) {
    const std::string base(40, 'a');
    auto name = [](const std::string& path) { return InstrumentName(path, "WR", "QK"); };
    // Characters before index 8 or after index 39 do not change the name; changing index 39 does.
    EXPECT_EQ(name(base), name(base + "zzzz"));
    EXPECT_EQ(name(base), name("zzzzzzzz" + base.substr(8)));
    EXPECT_NE(name(base), name(base.substr(0, 39) + "b"));
}

class PortTest : public testing::Test {
protected:
    // Three instruments with distinct serials: two WR and one EMUL, seen by the port through a
    // link over the simulator.
    std::shared_ptr<CSimulator> sim = std::make_shared<CSimulator>();
    CSimInstrument& wr1 =
        sim->AddInstrument(InstrumentKind::WR, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    CSimInstrument& wr2 =
        sim->AddInstrument(InstrumentKind::WR, {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 1});
    CSimInstrument& emul =
        sim->AddInstrument(InstrumentKind::EMUL, {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7});
    std::shared_ptr<CDeviceLink> link =
        std::make_shared<CDeviceLink>(std::make_shared<SimTransport>(sim));
    CPort port{link};

    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (const CPortEntry& e : port.Entries()) names.push_back(e.name);
        return names;
    }
};

TEST_F(PortTest, ListsOnlyTheChosenKind) {
    port.SetDeviceKind("EMUL");
    port.RefreshAll();
    EXPECT_EQ(Names(), std::vector<std::string>{"QK-Debugger"});
    port.SetDeviceKind("RSICV");
    port.RefreshAll();
    EXPECT_TRUE(Names().empty());
}

TEST_F(PortTest, TheSecondProgrammerContinuesTheFirstOnesSum) {
    // Two programmers whose serial numbers differ only in their last bytes: their paths differ
    // only after character 39, so each path alone sums to one tag.
    sim->Unplug(wr1);
    sim->Unplug(wr2);
    CSimInstrument& first =
        sim->AddInstrument(InstrumentKind::WR, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0x21, 0x22});
    sim->AddInstrument(InstrumentKind::WR, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0x31, 0x32});
    uint8_t alone = 0;
    // The size check keeps the loop inside a path shorter than 40 characters.
    for (size_t i = 8; i < 40 && i < first.Path().size(); ++i)
        alone = static_cast<uint8_t>(alone + first.Path()[i]);
    auto named = [](uint8_t tag) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%X", tag);
        return std::string("QK-Programmer#") + hex;
    };
    port.SetDeviceKind("WR");
    port.RefreshAll();
    // Both paths sum to the same value alone, so the second name carries alone + alone (mod 256).
    // After the first is unplugged, the remaining one goes back to alone.
    EXPECT_EQ(Names(), (std::vector<std::string>{named(alone),
                                                 named(static_cast<uint8_t>(alone + alone))}));
    sim->Unplug(first);
    port.RefreshAll();
    EXPECT_EQ(Names(), std::vector<std::string>{named(alone)});
}

TEST_F(PortTest, NamesThatRepeatAreMadeUnique) {
    sim->AddInstrument(InstrumentKind::EMUL, {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5});
    port.SetDeviceKind("EMUL");
    port.RefreshAll();
    // A repeated name gets " (2)" appended; this applies to two debuggers as well as to two
    // instruments in their boot loader.
    EXPECT_EQ(Names(), (std::vector<std::string>{"QK-Debugger", "QK-Debugger (2)"}));
    port.SetDeviceKind("WR");
    wr1.SetMode(InstrumentMode::BootLoader);
    wr2.SetMode(InstrumentMode::BootLoader);
    port.RefreshAll();
    EXPECT_EQ(Names(), (std::vector<std::string>{kBootloaderUpdateName,
                                                 std::string(kBootloaderUpdateName) + " (2)"}));
}

TEST_F(PortTest, SelectionFollowsThePath) {
    port.SetDeviceKind("WR");
    port.RefreshAll();
    // The selection is stored as wr2's path. After wr1 goes, wr2 moves to index 0 and Normalize
    // reports 0; after wr1 returns, wr2 is still the selected one.
    port.Select(1);
    EXPECT_EQ(port.GetSelectedPath(), wr2.Path());
    sim->Unplug(wr1);
    port.RefreshAll();
    // wr2 moved to position 0 and is still the selected one.
    EXPECT_EQ(port.GetSelectedPath(), wr2.Path());
    EXPECT_EQ(port.Normalize(), 0);
    sim->Plug(wr1);
    port.RefreshAll();
    EXPECT_EQ(port.GetSelectedPath(), wr2.Path());
}

TEST_F(PortTest, NothingSelectedPicksTheFirstEntry) {
    port.SetDeviceKind("WR");
    port.RefreshAll();
    // With nothing selected the name is empty; Normalize picks index 0, and Select(-1) clears the
    // selection again.
    EXPECT_EQ(port.GetSelectedName(), "");
    EXPECT_EQ(port.Normalize(), 0);
    EXPECT_EQ(port.GetSelectedPath(), wr1.Path());
    port.Select(-1);
    EXPECT_EQ(port.GetSelectedPath(), "");
}

TEST_F(PortTest, BootLoaderInstrumentAndResolvedPath) {
    port.SetDeviceKind("WR");
    port.RefreshAll();
    port.Select(0);
    wr1.SetMode(InstrumentMode::BootLoader);
    // The selected instrument restarted under a short path: the connect finds it again.
    EXPECT_EQ(port.ResolveSelectedPath(), wr1.Path());
    EXPECT_EQ(port.GetSelectedName(), kBootloaderUpdateName);
    sim->Unplug(wr2);
    port.RefreshAll();
    EXPECT_EQ(Names(), std::vector<std::string>{kBootloaderUpdateName});
}

TEST_F(PortTest, EntriesOfTheBurnerFollowTheInstruments) {
    port.SetDeviceKind("EMUL");
    port.RefreshAll();
    // Appended entries follow the instrument entries, and selecting one yields its own path.
    port.Append({{"COM3 (USB Serial)", "/dev/ttyUSB0"}});
    EXPECT_EQ(Names(), (std::vector<std::string>{"QK-Debugger", "COM3 (USB Serial)"}));
    port.Select(1);
    EXPECT_EQ(port.GetSelectedPath(), "/dev/ttyUSB0");
}

TEST_F(PortTest, ASelectedSerialPortStaysSelectedThroughARefreshAndIsNotLookedForOnTheBus) {
    port.SetDeviceKind("WR");
    port.RefreshAll();
    const std::vector<PortEntry> serial = {{"USB-SERIAL CH340 (/dev/ttyUSB0)", "/dev/ttyUSB0"},
                                           {"USB Serial Port (/dev/ttyUSB1)", "/dev/ttyUSB1"}};
    port.Append(serial);
    // Index 3 is the second serial port. After wr1 is unplugged and the list rebuilt, the same
    // port sits at index 2, and its path is returned unchanged, without any bus lookup.
    port.Select(3);
    sim->Unplug(wr1);
    port.RefreshAll();
    port.Append(serial);
    EXPECT_EQ(port.Normalize(), 2) << "wr2, then the two serial ports";
    EXPECT_EQ(port.GetSelectedPath(), "/dev/ttyUSB1");
    EXPECT_EQ(port.ResolveSelectedPath(), "/dev/ttyUSB1");
    // The adapter is pulled: the first entry is chosen instead.
    port.RefreshAll();
    // The selected serial port is not re-appended, so the selection falls back to index 0, now
    // wr2.
    port.Append({serial[0]});
    EXPECT_EQ(port.Normalize(), 0);
    EXPECT_EQ(port.GetSelectedPath(), wr2.Path());
}

}  // namespace
}  // namespace qk
