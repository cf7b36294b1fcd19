#pragma once

// The ARM packet object: the shared slots, the end-of-run report of an automatic programming and
// the external flash identity of a WR.

#include <array>
#include <cstdint>

#include "burner/usb_package.h"

namespace qk {

// Report bytes of FinishProgram: F2 E7 FF m (m from the chip record).
inline constexpr size_t kFinishProgramValue = 4;
inline constexpr uint32_t kFinishProgramReplyMs = 4000;
// "GatFlash": the density code is reply byte 2.
inline constexpr size_t kGatFlashDensity = 2;

class CArmUsbPack : public CUsbPackage {
public:
    using CUsbPackage::CUsbPackage;

    // Report 00 F2 E7 FF m; true when the reply's first byte is 3.
    bool FinishProgram(uint8_t value) override;
    // The WR's external flash identity ("GatFlash", reply within 1000 ms).
    virtual bool GetExternFlashInfo(HidReport& reply);  // 40
};

}  // namespace qk
