#include "formats/code_file.h"

#include "formats/bin_file.h"
#include "formats/hex_file.h"

namespace qk {

CPFile::~CPFile() = default;

void CPFile::Report(const std::string& message) const {
    if (sink_) sink_(message);
}

std::unique_ptr<CPFile> MakeCodeFile(const std::string& path) {
    if (path.find("hex") != std::string::npos) return std::make_unique<CHexFile>();
    if (path.find("bin") != std::string::npos) return std::make_unique<CBinFile>();
    return nullptr;
}

}  // namespace qk
