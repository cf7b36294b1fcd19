// Feeds arbitrary bytes to the FLASH project reader, as a plain file and as the payload of a
// scrambled one, and writes back whatever it accepted.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "flash/flash_project.h"

namespace {

void ReadAndRewrite(const uint8_t* data, size_t size) {
    qk::FlashProject project;
    std::string error;
    if (!qk::ParseFlashProject({data, size}, qk::FlashProjectScramble{}, project, error)) return;
    qk::FlashImages images;
    images.programInfo = project.programInfo;
    images.optionImage = project.optionImage;
    std::copy(project.codeImage.begin(), project.codeImage.end(), images.codeImage.begin());
    images.dataImage = project.dataImage;
    images.limitBlock = project.limitBlock;
    images.projectPassword = project.projectPassword;
    std::vector<uint8_t> payload;
    qk::BuildFlashProjectPayload(images, payload, error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ReadAndRewrite(data, size);
    qk::FlashProjectKey key{};
    for (size_t i = 0; i < key.size() && i < size; ++i) key[i] = data[i];
    if (key[0] <= 1) key[0] = qk::kFlashProjectKeyByte0;
    const std::vector<uint8_t> scrambled =
        qk::ScrambleFlashProject({data, size}, key, qk::FlashProjectScramble{});
    ReadAndRewrite(scrambled.data(), scrambled.size());
    return 0;
}
