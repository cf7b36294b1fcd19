// Feeds arbitrary bytes to the OTP/MTP project reader, as a plain file and as a protected one,
// for an OTP chip and an MTP chip with EEPROM and a configuration table, and writes back
// whatever it accepted.
#include <cstdint>
#include <string>
#include <vector>

#include "otp/otp_project.h"

namespace {

void ReadAndRewrite(const std::vector<uint8_t>& file, const qk::OtpChipParams& params) {
    std::vector<uint8_t> plain;
    std::string error;
    if (!qk::DecodeOtpProject(file, qk::OtpProjectScramble{}, plain, 1033, error)) return;
    qk::OtpImages images;
    if (qk::IsOldOtpLayout(plain)) {
        std::string name;
        if (!qk::ParseOldOtpProject(plain, images, name, 1033, error)) return;
    } else if (!qk::ParseOtpProject(plain, params, images, 1033, error)) {
        return;
    }
    qk::BuildOtpProject(images, params);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    qk::OtpChipParams otp;
    qk::OtpChipParams mtp;
    mtp.isMtp = true;
    mtp.eepromSize = 128;
    qk::OtpChipParams special = mtp;
    special.iszc101 = true;
    for (const qk::OtpChipParams* params : {&otp, &mtp, &special}) {
        ReadAndRewrite(bytes, *params);
        qk::OtpProjectKey key{};
        for (size_t i = 0; i < key.size() && i < size; ++i) key[i] = data[i];
        ReadAndRewrite(qk::ScrambleOtpProject(bytes, key, 0x20, qk::OtpProjectScramble{}), *params);
    }
    return 0;
}
