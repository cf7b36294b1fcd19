// The family views the main window opens for a burner: the settings sheet of each family and
// the read-back comparison view. A family's ui code registers them once at start; the window
// looks them up when a burner asks for them.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "burner/main_window.h"

class QWidget;

namespace qk {

class CFamilyViews {
public:
    // Runs the family's settings sheet modally over `sheet`; true when accepted.
    using SettingsView =
        std::function<bool(ISettingsSheet& sheet, uint16_t langId, QWidget* parent)>;
    // Makes the modeless read-back window from a record; the caller shows and owns it.
    using ReadBackView =
        std::function<QWidget*(std::span<const uint8_t> record, uint16_t langId, QWidget* parent)>;

    // `dialogId` tells a family's dialogs apart (ISettingsSheet::DialogId); 0 is its settings
    // sheet.
    static void RegisterSettingsView(uint8_t family, SettingsView view, int dialogId = 0);
    static const SettingsView* FindSettingsView(uint8_t family, int dialogId = 0);
    static void RegisterReadBackView(ReadBackView view);
    static const ReadBackView* FindReadBackView();
};

}  // namespace qk
