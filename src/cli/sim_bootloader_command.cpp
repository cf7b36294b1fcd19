/*
 * Runs a simulated serial boot loader on a pseudo-terminal until SIGINT or SIGTERM arrives. Serve
 * checks the flash size, blocks both signals, reads the fault and trace settings from the
 * environment, starts the chip and prints its slave path. It then polls every 100 ms and saves the
 * flash through SaveFlash whenever the chip's Go count has changed. The chip's state is read only
 * under its mutex, and one last save runs after the signal.
 */
#include "cli/sim_bootloader_command.h"

#include <csignal>
#include <ctime>
#include <iostream>
#include <memory>
#include <string>

#include "formats/atomic_file.h"
#include "sim/pty_boot_loader.h"
#include "sim/simulator.h"

namespace qk {
namespace {

struct SimBootLoaderOptions {
    std::string flashSize = "0x100000";
    std::string out;
    bool extendedErase = false;
};

// Copies the flash under the chip's mutex and writes the file only after releasing it, so the chip
// is not held during the write. Without --out there is nothing to save, and the function returns
// true.
bool SaveFlash(CSimPtyBootLoader& chip, const std::string& out) {
    if (out.empty()) return true;
    std::string bytes;
    {
        std::lock_guard lock(chip.Mutex());
        const std::vector<uint8_t>& flash = chip.Chip().Flash();
        bytes.assign(flash.begin(), flash.end());
    }
    std::string error;
    if (WriteFileAtomically(out, bytes, error)) return true;
    std::cerr << error << std::endl;
    return false;
}

int Serve(const SimBootLoaderOptions& options) {
    uint32_t size = 0;
    // The default 0x100000 is 1024 × 1024 and passes; 1000 or 0 is refused.
    if (!ParseNumber(options.flashSize, size) || size == 0 || size % 1024 != 0) {
        std::cerr << "--flash-size: a multiple of 1024 bytes" << std::endl;
        return kExitBadInput;
    }
    // The signals are taken by this thread alone, also once the chip's thread runs.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    CSimBenchOptions faults;
    std::string message;
    if (!SimFaultsFromEnvironment(faults, message)) {
        std::cerr << message << std::endl;
        return kExitBadInput;
    }
    CSimPtyBootLoader chip(
        SimBootLoaderModel{.flashSize = size, .extendedErase = options.extendedErase});
    if (!chip.Valid()) {
        std::cerr << "no pseudo-terminal could be made" << std::endl;
        return kExitBadInput;
    }
    chip.SetFaultPlan(faults.faults);
    chip.SetTrace(faults.trace);
    // endl flushes the stream, so whoever reads the first line gets the path at once.
    std::cout << chip.SlavePath() << std::endl;
    uint32_t goes = 0;
    const timespec tick{0, 100'000'000};
    // sigtimedwait returns a negative value when the 100 ms tick runs out, and a signal number
    // once SIGINT or SIGTERM is pending, which ends the loop.
    while (sigtimedwait(&stop, nullptr, &tick) < 0) {
        uint32_t now = 0;
        {
            std::lock_guard lock(chip.Mutex());
            now = chip.Chip().GoCount();
        }
        // goes advances only after a successful save, so a failed write is tried again on the next
        // tick.
        if (now != goes && SaveFlash(chip, options.out)) goes = now;
    }
    return SaveFlash(chip, options.out) ? kExitPass : kExitFail;
}

}  // namespace

void AddSimBootLoaderCommand(CLI::App& app, CCliApp& cli) {
    auto options = std::make_shared<SimBootLoaderOptions>();
    CLI::App* command = app.add_subcommand(
        "sim-bootloader",
        "A simulated chip boot loader on a pseudo-terminal for serial ISP (--mode isp --port "
        "PATH); prints PATH and serves until interrupted. QK_SIM_FAULT and QK_SIM_TRACE "
        "count and record the frames it receives");
    command->add_option("--flash-size", options->flashSize, "Flash bytes at 0x08000000");
    command->add_option("--out", options->out,
                        "Write the flash to this file after every Go and at the end");
    command->add_flag("--extended-erase", options->extendedErase,
                      "The chip knows Extended Erase (0x44) instead of Erase (0x43)");
    command->callback([options, &cli] { cli.exitCode = Serve(*options); });
}

}  // namespace qk
