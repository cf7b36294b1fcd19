// The option page that an EMUL read or verify and a WR read erase on the chip: kept before the
// erase, written back with a few attempts, and, when it could not be written, written back at
// the next connect to that chip before anything else is done there.

#include <algorithm>
#include <cstdio>

#include "burner/wait_bound.h"
#include "flash/flash_burner.h"
#include "flash/flash_texts.h"

namespace qk {
namespace {

// Each attempt lets the target go and connects again.
constexpr int kWriteBackAttempts = 3;

// Whether writing the page over what the chip holds gives exactly the page: every byte is still
// erased or already written (a write-back cut short leaves both kinds).
bool FitsOver(const FlashOptionPage& onChip, const FlashOptionPage& page) {
    for (size_t i = 0; i < page.size(); ++i) {
        if (onChip[i] != 0 && onChip[i] != page[i]) return false;
    }
    return true;
}

}  // namespace

std::string CFlashBurner::ChipIdentity() const {
    // The chips tell nothing more of themselves at connect than the model and the JTAG identity
    // the connect names.
    const uint8_t* jtag = &programInfo.bytes[pinfo::kJtagChipId];
    char text[16];
    std::snprintf(text, sizeof text, "_%02X%02X%02X%02X", jtag[0], jtag[1], jtag[2], jtag[3]);
    return chipName + text;
}

void CFlashBurner::KeepOption() {
    optionCleared_ = true;
    if (!optionKeeper_.Keep(ChipIdentity(), savedOption_)) {
        LogPrintf(true, Pick(ftext::kOptionKeptInMemory, langId), chipName.c_str());
    }
}

bool CFlashBurner::ReadOptionPage(FlashOptionPage& page) {
    const char* readFail = Pick(ftext::kReadOptionFail, langId);
    if (IsWr()) {
        if (!pack_->RunInstructPair(programInfo,
                                    static_cast<uint8_t>(programInfo.U16(pinfo::kIndSfrData1)))) {
            Fail("MCU RunInstruct Fail!");
            return false;
        }
        return ReadWrPieces(0, page.data(), static_cast<uint32_t>(page.size()), fcmd::kModeRead,
                            "FlashReadModeSet Fail!", readFail);
    }
    for (uint32_t at = 0; at < page.size(); at += 32) {
        if (!ReadIndirectTwice(fcmd::kOptionReg94, fcmd::kOptionReg95, static_cast<uint16_t>(at),
                               {&page[at], 32})) {
            Fail(readFail);
            return false;
        }
    }
    return true;
}

bool CFlashBurner::WriteOptionPage() {
    if (!IsWr()) {
        for (uint32_t at = 0; at < savedOption_.size(); at += 32) {
            if (!pack_->IndirectWrite(fcmd::kOptionReg94, fcmd::kOptionReg95,
                                      static_cast<uint16_t>(at), &savedOption_[at], 32)) {
                Fail("Write OPTION0 Fail!");
                return false;
            }
        }
        return true;
    }
    if (!pack_->RunInstructPair(programInfo,
                                static_cast<uint8_t>(programInfo.U16(pinfo::kIndSfrData1)))) {
        Fail("MCU RunInstruct Fail!");
        return false;
    }
    for (uint32_t at = 0; at < savedOption_.size(); at += 32) {
        uint8_t value = 0;
        if (!pack_->FlashReadModeSet(static_cast<uint16_t>(at), fcmd::kModeWrite, value)) {
            Fail("FlashReadModeSet Fail!");
            return false;
        }
        if (!pack_->WriteBlock32(std::span<const uint8_t, 32>(&savedOption_[at], 32), value)) {
            Fail(Pick(ftext::kReadOptionFail, langId));
            return false;
        }
    }
    return true;
}

bool CFlashBurner::RestoreOption() {
    // The attempts share one whole wait: a target that stopped answering ends them all.
    CWaitBound bound(Link().Waits());
    for (int attempt = 0; attempt < kWriteBackAttempts && bound.Next(); ++attempt) {
        ReleaseTarget();
        Wait(100);
        if (EnterOnline() && WriteOptionPage()) {
            optionKeeper_.Release(ChipIdentity(), savedOption_);
            optionCleared_ = false;
            return true;
        }
    }
    return false;
}

void CFlashBurner::FailOptionNotRestored(const std::string& failure) {
    const std::string cause = errorText;
    Failf(Pick(ftext::kOptionNotRestored, langId), chipName.c_str(), cause.c_str());
    if (!failure.empty()) errorText = failure + " " + errorText;
}

bool CFlashBurner::EnterOperation() { return EnterOnline() && RestoreKeptOption(); }

bool CFlashBurner::RestoreKeptOption() {
    const std::string chip = ChipIdentity();
    const std::vector<FlashOptionPage> kept = optionKeeper_.Pages(chip);
    if (kept.empty()) return true;
    FlashOptionPage onChip{};
    if (!ReadOptionPage(onChip)) {
        FailOptionNotRestored(std::string());
        return false;
    }
    std::vector<FlashOptionPage> fitting;
    std::copy_if(kept.begin(), kept.end(), std::back_inserter(fitting),
                 [&](const FlashOptionPage& page) { return FitsOver(onChip, page); });
    if (std::find(kept.begin(), kept.end(), onChip) != kept.end()) {
        optionKeeper_.Release(chip, onChip);
        LogPrintf(true, Pick(ftext::kOptionAlreadyBack, langId), chipName.c_str());
    } else if (fitting.empty()) {
        // Another chip of the model, or this one programmed since: its bytes are not overwritten.
        LogPrintf(true, Pick(ftext::kOptionOtherChip, langId), static_cast<int>(kept.size()),
                  chipName.c_str());
    } else if (fitting.size() > 1) {
        LogPrintf(true, Pick(ftext::kOptionWhichChip, langId), static_cast<int>(fitting.size()),
                  chipName.c_str());
    } else {
        savedOption_ = fitting.front();
        if (!RestoreOption()) {
            FailOptionNotRestored(std::string());
            return false;
        }
        LogPrintf(true, Pick(ftext::kOptionWrittenBack, langId), chipName.c_str());
    }
    // The operation starts from a connect of its own, with the option window closed.
    ReleaseTarget();
    Wait(100);
    return EnterOnline();
}

}  // namespace qk
