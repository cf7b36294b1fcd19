// Feeds arbitrary bytes to the ARM project reader: as a whole file, and as the head of a plain
// image (cut or padded to one of the lengths the format versions use) that is scrambled first,
// so the version, size and model checks are reached. Whatever is accepted is applied to a chip
// state and written back.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "arm/arm_project_file.h"

namespace {

void ReadAndApply(const std::vector<uint8_t>& file) {
    qk::ArmProject project;
    if (qk::ParseArmProject(file, qk::ArmProjectScramble{}, project) != qk::ArmProjectError::None) {
        return;
    }
    qk::ArmImages images;
    qk::ApplyArmProject(project, images);
    qk::BuildArmProjectImage(images);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ReadAndApply(std::vector<uint8_t>(data, data + size));
    static constexpr size_t kLengths[] = {
        qk::aproject::kOldCodeImage + qk::aproject::kOldCodeSize,
        qk::aproject::kCodeImage + qk::aproject::kOldCodeSize, qk::aproject::kPlainSize,
        qk::aproject::kPlainSize + 1, 100};
    const size_t length = kLengths[size == 0 ? 0 : data[0] % 5];
    std::vector<uint8_t> plain(length, 0xFF);
    std::copy_n(data, std::min(size, length), plain.begin());
    qk::ArmProjectMask mask{};
    for (size_t i = 0; i < mask.size() && i + 1 < size; ++i) mask[i] = data[i + 1];
    ReadAndApply(qk::ScrambleArmProject(plain, mask, qk::ArmProjectScramble{}));
    return 0;
}
