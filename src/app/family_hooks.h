// The steps of the main window's commands that only some families have. Each family that has
// such a step fills the matching member; an empty member means the family has no such step.
// The application core asks DefaultFamilyHooks for the families built into the program; a test
// or a front end may replace them per core.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/chip_list.h"
#include "app/command_rules.h"
#include "burner/burner.h"

namespace qk {

// A serial number the host writes into the chip: the one the next chip gets, and the project's
// first number and step. A step down is kept as its 64-bit complement, so numbers wrap as the
// chip's counters do.
struct CHostSerial {
    uint64_t next = 0;
    uint64_t first = 0;
    uint64_t step = 0;
};

struct CFamilyHooks {
    // The operation code the worker is about to run (the FLASH release and supply steps depend
    // on whether it is the download or the automatic program).
    std::function<void(CBurner&, uint8_t code)> SetOperation;
    // FLASH with a WR programmer, before erase, blank check, program, verify and the automatic
    // program: make sure the programmer holds the current project (downloading it again when
    // its stored checksum differs). False ends the operation with "FAIL".
    std::function<bool(CBurner&)> CheckStoredProject;
    // FLASH end-of-operation step: the operation's result and whether it was the automatic
    // program (operation code 9).
    std::function<void(CBurner&, bool result, bool automatic)> EndOperation;
    // FLASH read-protection notice: true when the read left the notice flag set; the flag is
    // cleared by the call.
    std::function<bool(CBurner&)> TakeReadProtectionNotice;
    // ARM and RISC-V: ConfigureVdd with the chip record's supply setting before an operation.
    std::function<bool(CBurner&)> ConfigureVdd;
    // ARM external-flash dialog (operation code 12), run on the worker with a work buffer.
    std::function<bool(CBurner&, std::vector<uint8_t>& workBuffer)> ProgramExternFlash;
    // What the menu rules need to know about the burner.
    std::function<CFamilyMenuFlags(CBurner&)> MenuFlags;
    // The password or service check a burn-mode change needs. True when passed.
    std::function<bool(CBurner&, ModeCheck)> CheckMode;
    // ARM: whether changing to a burn mode reloads the chip description over loaded work (a
    // project, code or confirmed chip settings).
    std::function<bool(CBurner&, int mode)> ModeChangeDiscards;
    // OTP and MTP: their own BIN export of the code buffer (Save with a ".bin" path).
    std::function<bool(CBurner&, const std::string& path)> ExportBin;
    // OTP and MTP project files: the chip model the file was made for, found in the chip list.
    // False when the file cannot be decoded (`message` says why, in the language `langId`).
    std::function<bool(const IProfileStore& profile, const CChipList& chips,
                       const std::string& path, uint16_t langId, std::string& model,
                       std::string& message)>
        IdentifyProject;
    // OTP and MTP: the chip catalogue handed to a new burner (it recovers a project's chip
    // model from it, by the same rule as IdentifyProject).
    std::function<void(CBurner&, const CChipList& chips)> SetCatalogue;
    // ARM and RISC-V: whether the chip settings were confirmed (code loading needs it), and the
    // confirmation with the values the description or the project gives (qkprog
    // --accept-options stands for the chip-setting page's OK).
    std::function<bool(CBurner&)> OptionsConfirmed;
    std::function<void(CBurner&)> ConfirmOptions;
    // ARM and RISC-V: the range of the "Read" button (ARM: of the next read only, the profile
    // keeps nothing of it), and the bytes the last read brought in (from the read address on).
    std::function<void(CBurner&, uint32_t address, uint32_t size)> SetReadRange;
    // ARM: the chip's flash (code start and size), read by the command line when it is given
    // no range.
    std::function<std::pair<uint32_t, uint32_t>(CBurner&)> ChipReadRange;
    // The code bytes the last read brought in (ARM, RISC-V: from the read address on; FLASH:
    // the chip's code from address 0); empty when the read failed.
    std::function<std::vector<uint8_t>(CBurner&)> ReadBackBytes;
    // ARM and RISC-V: the description folder handed over before a project is loaded.
    std::function<void(CBurner&, const std::string& descriptionFolder)> SetDescriptionFolder;
    // FLASH menu toggles ("Offline Program ISP Firmware", "Clear ISP", "Clear Password") and the
    // MTP "Clear Password" (its option flag); the menu id says which.
    std::function<void(CBurner&, int menuId)> MenuCommand;
    // OTP and MTP: the instrument's programming statistics (operation code 14).
    std::function<bool(CBurner&)> ReadStatistics;
    // RISC-V: the burner operations the window reaches through no menu item that the command
    // line still offers ("erase", "verify"); the menu id names the operation.
    std::function<bool(CBurner&, int menuId)> CommandLineOperation;
    // FLASH and RISC-V: whether the operation writes a serial number the host gives into the
    // chip (FLASH: the SN counter, when on and the option area is programmed; RISC-V: the
    // rolling code, when on and the automatic program has its program step), and which one.
    // The OTP and MTP instruments count their rolling codes and serial numbers themselves, and
    // the ARM instrument applies the rolling code of a downloaded project on its own.
    std::function<bool(CBurner&, uint8_t code, CHostSerial& serial)> HostSerial;
    // Makes `number` the serial number the next chip gets.
    std::function<void(CBurner&, uint64_t number)> SetHostSerial;
    // OTP and MTP: the data width passed to EditCode (the others use 16).
    std::function<int(CBurner&)> DataWidth;
};

// The hooks of the families built into the program (empty hooks for the others).
CFamilyHooks DefaultFamilyHooks(uint8_t family);

}  // namespace qk
