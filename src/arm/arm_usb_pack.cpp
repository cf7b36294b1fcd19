/*
 * Sends the ARM end-of-run report and the external flash query, returning the query's single reply
 * to the caller.
 */
#include "arm/arm_usb_pack.h"

namespace qk {

bool CArmUsbPack::FinishProgram(uint8_t value) {
    HidReport payload{};
    payload[0] = kBlockPrefix;
    payload[1] = kBlockFinish;
    payload[2] = kBlockFill;
    payload[kFinishProgramValue - 1] = value;
    return CommandOk(payload, kFinishProgramReplyMs);
}

bool CArmUsbPack::GetExternFlashInfo(HidReport& reply) {
    // If the send fails, the receive is skipped and the reply stays all zeros.
    reply.fill(0);
    return SendReport(AsciiPayload("GatFlash"), 1000) && ReceiveReport(reply, 1000);
}

}  // namespace qk
