#pragma once

#include <QDialog>

#include <array>
#include <cstdint>
#include <iterator>
#include <span>

#include "hexedit/edit_data.h"

class QPushButton;

namespace qk {

class CHexEdit;

// "Edit Data": a memory image in the hex editor (16 bytes a line, overwrite only) with ten
// fill patterns. The caller's bytes are copied in; after OK the caller takes back at most the
// image length with CopyBack.
class CEditHexBinDlg : public QDialog {
    Q_OBJECT

public:
    // wordWidth: 14 for chips with 14-bit program words, else 16. langId 2052 is Chinese.
    CEditHexBinDlg(const uint8_t* sourceData, uint32_t sourceLength, int wordWidth, int langId,
                   QWidget* parent = nullptr);

    // Opens the editor on `image` and, after OK, writes the edited bytes back into it.
    // Returns true on OK.
    static bool EditImage(std::span<uint8_t> image, int wordWidth, int langId,
                          QWidget* parent = nullptr);

    CHexEdit& hexEdit() { return *hexEdit_; }
    uint32_t sourceLength() const { return sourceLength_; }
    int wordWidth() const { return wordWidth_; }
    // The editor's bytes; may be longer or shorter than the source.
    std::span<const uint8_t> EditedData() const;
    // Copies at most sourceLength bytes (and at most dest.size()); returns the count.
    uint32_t CopyBack(std::span<uint8_t> dest) const;

    QPushButton* FillButton(FillPattern pattern) const;
    // Replaces the editor's content with the pattern, sourceLength bytes long.
    void Fill(FillPattern pattern);

private:
    CHexEdit* hexEdit_;
    uint32_t sourceLength_;
    int wordWidth_;
    std::array<QPushButton*, std::size(kFillPatterns)> fillButtons_{};
};

}  // namespace qk
