// qkprog firmware-update on the simulated instruments, run as processes: the instrument gets the
// image from Firmware/ beside qkprog, and the state file carries the restarted instrument to the
// next process.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "qkprog_runner.h"
#include "sim/sim_families.h"
#include "sim/simulator.h"

namespace qk::test {
namespace {

RunResult Sim(const CliSandbox& box, std::vector<std::string> args) {
    args.insert(args.begin(), {"--lang", "en", "--simulate=" + (box / "bench.state").string()});
    return box.Run(args);
}

nlohmann::json Json(const RunResult& run) {
    nlohmann::json object = nlohmann::json::parse(run.out, nullptr, false);
    EXPECT_FALSE(object.is_discarded()) << run.out << run.err;
    return object;
}

bool HasMessage(const nlohmann::json& object, const std::string& text) {
    for (const auto& message : object["messages"]) {
        if (message.get<std::string>().find(text) != std::string::npos) return true;
    }
    return false;
}

// The bench qkprog makes, changed by `prepare`, written as the sandbox's state file.
void SaveBench(const CliSandbox& box, const std::function<void(CSimInstrument& wr)>& prepare) {
    std::shared_ptr<CSimulator> simulator = CSimulator::MakeDefault();
    simulator->AddHandlerInstaller(InstallFamilyHandlers);
    CSimInstrument* wr = nullptr;
    for (CSimInstrument* instrument : simulator->Instruments()) {
        if (instrument->Kind() == InstrumentKind::WR) wr = instrument;
    }
    ASSERT_NE(wr, nullptr);
    prepare(*wr);
    std::string message;
    ASSERT_TRUE(simulator->SaveState(box / "bench.state", message)) << message;
}

// A WR with a firmware the tool does not accept is refused by the connection check; from its
// application, or from a boot loader a failed update left it in, it ends up running the sample
// image, and the next process finds it under its normal name and accepts its version.
TEST(CliFirmware, UpdateRestartsTheInstrumentWithTheShippedImage) {
    struct Case {
        const char* what;
        InstrumentMode mode;
    };
    const Case cases[] = {{"running its application", InstrumentMode::Application},
                          {"left in its boot loader", InstrumentMode::BootLoader}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CliSandbox box;
        SaveBench(box, [&c](CSimInstrument& wr) {
            wr.SetFirmwareText("WR V2.0.9");
            wr.SetMode(c.mode);
        });
        if (c.mode == InstrumentMode::Application) {
            // The connection check fails on the version: no usable instrument.
            const RunResult old = Sim(box, {"--kind", "WR", "uid"});
            EXPECT_EQ(old.exitCode, 3) << old.out << old.err;
            EXPECT_NE(old.out.find("Current firmware version: WR V2.0.9"), std::string::npos)
                << old.out;
        }

        const RunResult update = Sim(box, {"--json", "--kind", "WR", "firmware-update"});
        ASSERT_EQ(update.exitCode, 0) << update.out << update.err;
        const nlohmann::json object = Json(update);
        EXPECT_EQ(object["result"], "PASS");
        EXPECT_EQ(object["firmware"], "WR V2.1.0");
        EXPECT_TRUE(HasMessage(object, "The device is reset successfully")) << update.out;
        // The update clears the log after an unfinished line; the next stamped line must
        // still start a message of its own.
        const std::regex stampInside(R"(.\d\d:\d\d:\d\d )");
        for (const auto& message : object["messages"]) {
            EXPECT_FALSE(std::regex_search(message.get<std::string>(), stampInside)) << message;
        }

        const nlohmann::json list = Json(Sim(box, {"--json", "list"}));
        ASSERT_FALSE(list["instruments"].empty());
        EXPECT_EQ(list["instruments"][0]["kind"], "WR");
        const std::string name = list["instruments"][0]["name"];
        EXPECT_EQ(name.rfind("QK-Programmer#", 0), 0u) << name;

        const RunResult uid = Sim(box, {"--kind", "WR", "uid"});
        EXPECT_EQ(uid.exitCode, 0) << uid.out << uid.err;
        EXPECT_EQ(LastLine(uid.out), "PASS");
    }
}

TEST(CliFirmware, RefusedUpdateFailsAndNoInstrumentExitsThree) {
    CliSandbox box;
    SaveBench(box, [](CSimInstrument& wr) { wr.SetBootText("WR_IAP V1.0"); });
    const RunResult refused = Sim(box, {"--kind", "WR", "firmware-update"});
    EXPECT_EQ(refused.exitCode, 1) << refused.out << refused.err;
    EXPECT_NE(refused.out.find("please use QK-Programmer V1.0.5.4 or earlier"), std::string::npos)
        << refused.out;
    EXPECT_EQ(LastLine(refused.out), "FAIL");

    // No simulator and no USB instrument in the test environment.
    const RunResult none = box.Run({"--lang", "en", "--kind", "EMUL", "firmware-update"});
    EXPECT_EQ(none.exitCode, 3) << none.out << none.err;
    EXPECT_NE(none.err.find("No EMUL instrument is connected"), std::string::npos) << none.err;
    EXPECT_EQ(LastLine(none.out), "FAIL");
}

}  // namespace
}  // namespace qk::test
