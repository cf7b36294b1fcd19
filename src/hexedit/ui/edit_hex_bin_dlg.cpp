/*
 * Shows a copy of a memory image in a CHexEdit, with a column of fill-pattern buttons beside it
 * and OK and Cancel below them. The constructor sets the editor to 16-byte lines with insert mode
 * and its toggle off, then loads the source bytes. Each fill button replaces the editor's whole
 * content with a pattern sourceLength bytes long. EditImage runs the dialog and, only on
 * acceptance, CopyBack hands the editor bytes, the source length and the destination to
 * CopyBackEdited.
 */
#include "hexedit/ui/edit_hex_bin_dlg.h"

#include <QFont>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <ctime>
#include <limits>

#include "hexedit/ui/hex_edit.h"

namespace qk {

namespace {

QString Text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Dialog units of the original layout in pixels of this dialog's font.
QSize DialogUnits(const QFontMetrics& metrics, int x, int y) {
    // A horizontal unit is a quarter of the average character width and a vertical unit an eighth
    // of the line height; with width 7 and height 16, 575 by 390 becomes 1006 by 780 pixels.
    return {x * metrics.averageCharWidth() / 4, y * metrics.height() / 8};
}

}  // namespace

CEditHexBinDlg::CEditHexBinDlg(const uint8_t* sourceData, uint32_t sourceLength, int wordWidth,
                               int langId, QWidget* parent)
    : QDialog(parent),
      hexEdit_(new CHexEdit(this)),
      sourceLength_(sourceData != nullptr ? sourceLength : 0),
      wordWidth_(wordWidth) {
    setWindowTitle(Text(EditDataCaption(langId)));
    hexEdit_->langId = langId;
    const QFontMetrics metrics(font());
    resize(DialogUnits(metrics, 575, 390));

    // The editor overwrites: an image keeps its length while it is edited.
    hexEdit_->SetBytesPerLine(16);
    hexEdit_->Model().SetInsertMode(false);
    hexEdit_->Model().SetInsertToggle(false);
    hexEdit_->SetBytes({sourceData, sourceLength_});

    const QFont buttonFont(QStringLiteral("微软雅黑"), 10);
    const QSize buttonSize = DialogUnits(metrics, 120, 28);
    auto* column = new QVBoxLayout;
    for (size_t i = 0; i < std::size(kFillPatterns); ++i) {
        const FillPattern pattern = kFillPatterns[i];
        auto* button = new QPushButton(Text(FillButtonText(pattern, wordWidth, langId)), this);
        button->setObjectName(QStringLiteral("fill%1").arg(static_cast<int>(pattern)));
        button->setFont(buttonFont);
        button->setMinimumSize(buttonSize);
        // With auto-default off, Enter on a focused fill button goes to OK instead of running a
        // fill.
        button->setAutoDefault(false);
        // Fill repeats this width test, so a direct call for a disabled pattern does nothing.
        button->setEnabled(IsFillEnabled(pattern, wordWidth));
        connect(button, &QPushButton::clicked, this, [this, pattern] { Fill(pattern); });
        fillButtons_[i] = button;
        column->addWidget(button);
    }
    column->addStretch(1);

    auto* ok = new QPushButton(Text(kDialogOkText), this);
    auto* cancel = new QPushButton(Text(kDialogCancelText), this);
    ok->setObjectName(QStringLiteral("ok"));
    cancel->setObjectName(QStringLiteral("cancel"));
    for (QPushButton* b : {ok, cancel}) {
        b->setFont(buttonFont);
        b->setMinimumSize(DialogUnits(metrics, 60, 25));
    }
    ok->setDefault(true);
    cancel->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* closeRow = new QHBoxLayout;
    closeRow->addWidget(ok);
    closeRow->addWidget(cancel);
    column->addLayout(closeRow);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(hexEdit_, 1);
    layout->addLayout(column);
    hexEdit_->setFocus();
}

bool CEditHexBinDlg::EditImage(std::span<uint8_t> image, int wordWidth, int langId,
                               QWidget* parent) {
    // Images longer than the 32-bit length the dialog takes are clipped; only that prefix is shown
    // and written back.
    const auto length =
        static_cast<uint32_t>(std::min<size_t>(image.size(), std::numeric_limits<uint32_t>::max()));
    CEditHexBinDlg dialog(image.data(), length, wordWidth, langId, parent);
    // On Cancel the caller's image is left untouched.
    if (dialog.exec() != QDialog::Accepted) return false;
    dialog.CopyBack(image);
    return true;
}

std::span<const uint8_t> CEditHexBinDlg::EditedData() const { return hexEdit_->Model().data(); }

uint32_t CEditHexBinDlg::CopyBack(std::span<uint8_t> dest) const {
    return CopyBackEdited(EditedData(), sourceLength_, dest);
}

QPushButton* CEditHexBinDlg::FillButton(FillPattern pattern) const {
    // The index in kFillPatterns matches the order the constructor stored the buttons in.
    const auto* it = std::find(std::begin(kFillPatterns), std::end(kFillPatterns), pattern);
    return fillButtons_[static_cast<size_t>(it - std::begin(kFillPatterns))];
}

void CEditHexBinDlg::Fill(FillPattern pattern) {
    if (!IsFillEnabled(pattern, wordWidth_)) return;
    // The seed is the current time in seconds, so presses within the same second get the same
    // seed.
    const auto seed = static_cast<uint32_t>(std::time(nullptr));
    hexEdit_->SetBytes(BuildFill(pattern, sourceLength_, wordWidth_, seed));
}

}  // namespace qk
