/*
 * Builds the Tool Debugging dialog: a Programmer/Emulator group holding the pin choice, the power
 * choice and the send button, with two empty groups below it for the workbench and the barcode
 * scanner.
 */
#include "app/ui/tool_debugging_dlg.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "burner/burner_texts.h"

namespace qk {
namespace {
constexpr TextPair kProgrammer{"Programmer/Emulator", "烧录器/仿真器"};
constexpr TextPair kWorkbench{"Workbench", "工作台"};
constexpr TextPair kScanner{"Barcode scanner", "扫码枪"};
constexpr TextPair kPin{"Pin of burn:", "烧录引脚:"};
constexpr TextPair kPower{"Power on and off:", "上下电:"};
constexpr TextPair kSend{"send", "发送"};
}  // namespace

CToolDebuggingDlg::CToolDebuggingDlg(uint16_t langId, QWidget* parent) : QDialog(parent) {
    // The labels follow langId through Pick, while the window title stays in English for every
    // language.
    auto tr = [langId](const TextPair& p) { return QString::fromUtf8(Pick(p, langId)); };
    setWindowTitle(QStringLiteral("Tool Debugging"));
    pin_ = new QComboBox(this);
    pin_->setObjectName(QStringLiteral("1216"));
    pin_->addItems({QStringLiteral("VDD"), QStringLiteral("VPP"), QStringLiteral("PGD/SDA"),
                    QStringLiteral("PGC/SCK"), QStringLiteral("PCK"), QStringLiteral("TMS")});
    // The dialog opens with VDD and ON selected.
    pin_->setCurrentIndex(0);
    power_ = new QComboBox(this);
    power_->setObjectName(QStringLiteral("1217"));
    power_->addItems({QStringLiteral("ON"), QStringLiteral("OFF")});
    power_->setCurrentIndex(0);
    auto* send = new QPushButton(tr(kSend), this);
    send->setObjectName(QStringLiteral("1218"));
    // With auto-default off, pressing Enter in the dialog does not trigger the send button.
    send->setAutoDefault(false);

    auto* programmer = new QGroupBox(tr(kProgrammer), this);
    auto* form = new QFormLayout(programmer);
    form->addRow(tr(kPin), pin_);
    form->addRow(tr(kPower), power_);
    // An empty label puts the button in the field column, under the two combo boxes.
    form->addRow(QString(), send);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(programmer);
    layout->addWidget(new QGroupBox(tr(kWorkbench), this));
    layout->addWidget(new QGroupBox(tr(kScanner), this));
}

}  // namespace qk
