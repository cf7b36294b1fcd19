// Reading a code file into a family's buffer with every reason for a failure in the log.

#include "burner/burner.h"
#include "burner/burner_texts.h"
#include "burner/log_buffer.h"
#include "formats/code_file.h"

namespace qk {

uint32_t CBurner::ReadCodeFile(CPFile& file, uint8_t* buffer, const std::string& path,
                               bool extended, uint32_t base) {
    std::string reported;
    file.langId = langId;
    file.SetMessageSink([this, &reported](const std::string& text) {
        reported = text;
        LogText(true, text);
    });
    const uint32_t length = file.Read(buffer, path, extended, base);
    file.SetMessageSink(nullptr);
    // The address messages of the extended form were logged word for word above; the reason
    // repeats them with the line they stand on.
    const std::string& reason = file.LastError();
    if (!reason.empty() && reason != reported) {
        LogText(true,
                CLogBuffer::FormatArgs(Pick(txt::kCodeFileUnreadable, langId), reason.c_str()));
    }
    return length;
}

}  // namespace qk
