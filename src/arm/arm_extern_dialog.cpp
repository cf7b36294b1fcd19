/*
 * Holds the state of the external-flash dialog without any window. OnInitDialog opens it with only
 * Cancel enabled, LoadFile reads a code file into the caller's buffer and enables Start when it
 * got 1 to kArmExternDialogBuffer bytes, and Start hands those bytes to
 * CArmBurner::WriteExternFlash. CArmExternFlashSheet wraps one dialog for the main window and
 * initialises it at construction. Start refuses unless a load succeeded first.
 */
#include "arm/arm_extern_dialog.h"

#include <algorithm>
#include <memory>

#include "arm/arm_burner.h"
#include "arm/arm_texts.h"
#include "burner/log_buffer.h"
#include "formats/code_file.h"

namespace qk {

// The burner and buffer are held as pointers. The dialog neither owns nor checks them here.
CArmExternFlashDialog::CArmExternFlashDialog(CArmBurner* burner, std::vector<uint8_t>* buffer,
                                             uint16_t langId)
    : burner_(burner), buffer_(buffer), langId_(langId) {}

void CArmExternFlashDialog::OnInitDialog() {
    startEnabled_ = false;
    cancelEnabled_ = true;
    status_ = Pick(atext::kExternSelect, langId_);
    progress_ = 0;
}

std::string CArmExternFlashDialog::Title() const { return Pick(atext::kExternTitle, langId_); }
std::string CArmExternFlashDialog::StartText() const { return Pick(atext::kExternStart, langId_); }
std::string CArmExternFlashDialog::CancelText() const {
    return Pick(atext::kExternCancel, langId_);
}
std::string CArmExternFlashDialog::FileFilter() const {
    return Pick(atext::kExternFilter, langId_);
}

// The 0xFF fill makes any gap the file leaves inside the loaded range read as 0xFF. A null or
// empty buffer loads nothing. The read goes through the burner's ReadCodeFile when there is a
// burner, otherwise through the file's own Read, always at offset 0.
void CArmExternFlashDialog::LoadFile(const std::string& path) {
    path_ = path;
    loaded_ = 0;
    if (buffer_ != nullptr && !buffer_->empty()) {
        std::fill(buffer_->begin(), buffer_->end(), 0xFF);
        std::unique_ptr<CPFile> file = MakeCodeFile(path);
        if (file) {
            file->capacity = static_cast<uint32_t>(std::min<size_t>(buffer_->size(),
                                                                     kArmExternDialogBuffer));
            loaded_ = burner_ != nullptr
                          ? burner_->ReadCodeFile(*file, buffer_->data(), path, true, 0)
                          : file->Read(buffer_->data(), path, true, 0);
        }
    }
    // A result outside 1 to kArmExternDialogBuffer resets loaded_ to 0, which makes a later Start
    // refuse.
    if (loaded_ >= 1 && loaded_ <= kArmExternDialogBuffer) {
        status_ = CLogBuffer::FormatArgs(Pick(atext::kExternLoaded, langId_),
                                         static_cast<int>(loaded_));
        progress_ = 0;
        startEnabled_ = true;
    } else {
        loaded_ = 0;
        status_ = Pick(atext::kExternLoadFailed, langId_);
        startEnabled_ = false;
    }
}

// Runs the whole write synchronously with both buttons off, and turns both back on whatever the
// outcome. Progress ends at 100 on success and at 0 on failure.
bool CArmExternFlashDialog::Start() {
    succeeded_ = false;
    if (burner_ == nullptr || buffer_ == nullptr || loaded_ == 0) {
        status_ = Pick(atext::kExternInvalid, langId_);
        return false;
    }
    startEnabled_ = false;
    cancelEnabled_ = false;
    status_ = Pick(atext::kExternProgramming, langId_);
    progress_ = 0;
    succeeded_ = burner_->WriteExternFlash(buffer_->data(), loaded_);
    progress_ = succeeded_ ? 100 : 0;
    status_ = Pick(succeeded_ ? atext::kExternSuccess : atext::kExternFailed, langId_);
    startEnabled_ = true;
    cancelEnabled_ = true;
    return succeeded_;
}

// The dialog takes the burner's language and shows the select prompt from the moment the sheet
// exists.
CArmExternFlashSheet::CArmExternFlashSheet(CArmBurner& burner, std::vector<uint8_t>& buffer)
    : dialog_(&burner, &buffer, burner.langId) {
    dialog_.OnInitDialog();
}

uint8_t CArmExternFlashSheet::Family() const { return kFamilyArm; }

std::vector<std::pair<std::string, std::string>> CArmExternFlashSheet::Summary() const {
    return {{"File", dialog_.Path()}, {"Status", dialog_.Status()}};
}

}  // namespace qk
