// Feeds arbitrary bytes to the RISC-V project reader: as a whole file, and as the chip record
// and what follows it in a plain image of the file's length (with a model name that names a
// description when the first byte is even), scrambled first, so the model, record-size and
// boot-loader checks are reached. Whatever is accepted must carry sizes that fit its images; it
// is applied to a chip state and written back.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "riscv/rsicv_project_file.h"

namespace {

void ReadAndApply(const std::vector<uint8_t>& file) {
    qk::RsicvProject project;
    if (qk::ParseRsicvProject(file, qk::ArmProjectScramble{}, project) !=
        qk::RsicvProjectError::None) {
        return;
    }
    qk::ArmImages images;
    std::array<uint8_t, qk::kRsicvBootLoaderSize> boot{};
    qk::ApplyRsicvProject(project, images, boot);
    const std::span<const uint8_t> record(images.chipRecord);
    if (qk::Le32(record, qk::rrec::kCodeSize32) > qk::kRsicvCodeSize ||
        qk::Le32(record, qk::rrec::kCodeSize1k) > qk::kRsicvCodeSize ||
        qk::Le32(record, qk::rrec::kBootSize) > qk::kRsicvBootLoaderSize) {
        std::abort();
    }
    qk::BuildRsicvProjectImage(images, boot);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ReadAndApply(std::vector<uint8_t>(data, data + size));
    std::vector<uint8_t> plain(qk::rvproject::kPlainSize, 0xFF);
    const size_t record = qk::rvproject::kChipRecord;
    std::copy_n(data, std::min(size, plain.size() - record), plain.begin() + record);
    if (size > 0 && data[0] % 2 == 0) {
        constexpr std::string_view kModel{"QKV105\0", 7};
        std::copy(kModel.begin(), kModel.end(), plain.begin() + record);
    }
    qk::ArmProjectMask mask{};
    for (size_t i = 0; i < mask.size() && i + 1 < size; ++i) mask[i] = data[i + 1];
    ReadAndApply(qk::ScrambleArmProject(plain, mask, qk::ArmProjectScramble{}));
    return 0;
}
