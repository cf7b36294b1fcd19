// The settings sheet every family opens from its Settings button, and the five base pages the
// families fill: basic (184), burn (187), chip (189), restriction (191) and advanced (193).
// Every page and the sheet swallow Esc and Enter: neither closes the sheet nor presses a button.
#pragma once

#include <QDialog>
#include <QWidget>

#include <cstdint>
#include <map>
#include <vector>

class QLineEdit;
class QStackedWidget;
class QTabBar;

namespace qk {

class CUIDListCtrl;

// A page: its controls by dialog id.
class CSettingsPage : public QWidget {
    Q_OBJECT

public:
    CSettingsPage(uint16_t langId, QWidget* parent);

    QWidget* Control(int id) const;
    template <class T>
    T* ControlAs(int id) const {
        return qobject_cast<T*>(Control(id));
    }
    uint16_t LangId() const { return langId_; }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    QString Text(const char* english, const char* chinese) const;
    // Registers a control under its id (also its object name).
    template <class T>
    T* Add(int id, T* control) {
        controls_[id] = control;
        control->setObjectName(QString::number(id));
        return control;
    }

private:
    uint16_t langId_;
    std::map<int, QWidget*> controls_;
};

// The sheet (dialog 182): OK, Cancel and the tab control 1154 over the family's pages.
class CSetBurner : public QDialog {
    Q_OBJECT

public:
    CSetBurner(uint16_t langId, QWidget* parent = nullptr);

    // The page shown for a tab (the sheet takes it over).
    void SetPage(int tab, QWidget* page);
    QWidget* Page(int tab) const;
    QTabBar* Tabs() const { return tabs_; }
    int CurrentTab() const;
    // True once the sheet has been shown and its first page switched to.
    bool Initialised() const { return initialised_; }

    void accept() override;

protected:
    // The page switch: shows the page of `tab`. Families that share one page between tabs
    // override it.
    virtual void ShowPage(int tab);
    // The family's accept step; false keeps the sheet open.
    virtual bool AcceptSettings() { return true; }
    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    QTabBar* tabs_;
    QStackedWidget* stack_;
    std::map<int, QWidget*> pages_;
    bool initialised_ = false;
};

// Basic settings (184).
class CSetBurnerDlg : public CSettingsPage {
    Q_OBJECT

public:
    CSetBurnerDlg(uint16_t langId, QWidget* parent = nullptr);
};

// Burn settings (187): steps and the sector list.
class CProgramSettingDlg : public CSettingsPage {
    Q_OBJECT

public:
    CProgramSettingDlg(uint16_t langId, QWidget* parent = nullptr);
};

// Chip settings (189): the families lay out their own option controls on it.
class CMcuSettingDlg : public CSettingsPage {
    Q_OBJECT

public:
    CMcuSettingDlg(uint16_t langId, QWidget* parent = nullptr);
};

// Restriction settings (191): burn-file password, limits and the UID binding list.
class CLimitSettingDlg : public CSettingsPage {
    Q_OBJECT

public:
    CLimitSettingDlg(uint16_t langId, QWidget* parent = nullptr);

    // The number of characters the family's password takes.
    void SetPasswordLength(int length) { passwordLength_ = length; }
    CUIDListCtrl* UidList() const { return uidList_; }
    // "Empty": the UID list with 100 empty rows.
    void EmptyUidList();

protected:
    // The password field and the burn and download limit fields (digits only) with their texts.
    void ShowFields(int passwordLength, const std::string& password, int burnDigits,
                    const std::string& burnLimit, const std::string& downloadLimit);
    // The texts of those fields and of every UID row as the operator left them.
    void CollectFields(std::string& password, std::string& burnLimit, std::string& downloadLimit,
                       std::vector<std::string>& uidRows);
    bool eventFilter(QObject* watched, QEvent* event) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    CUIDListCtrl* uidList_;
    int passwordLength_ = 8;
};

// Advanced settings (193): rolling code, barcode scanner, calibration.
class CSeniorSettingDlg : public CSettingsPage {
    Q_OBJECT

public:
    CSeniorSettingDlg(uint16_t langId, QWidget* parent = nullptr);

    // The number of digits the family's serial-number edits take.
    void SetSerialLength(int length) { serialLength_ = length; }
    // Enables or disables the four rolling-code edits together.
    void EnableRollCode(bool enable);
    // The dialog's data check: the steps are integers in -0xFFFF .. 0xFFFF.
    bool CheckData() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int serialLength_ = 8;
};

}  // namespace qk
