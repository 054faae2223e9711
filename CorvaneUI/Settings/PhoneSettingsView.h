#pragma once

#include "CorvaneModel/Concurrency/LifetimeGuard.h"
#include "CorvaneUI/Settings/PhoneSettingsModel.h"

#include <QPointer>
#include <QWidget>

class QCheckBox;
#include <QFileDialog>
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace corvane {

class ElidedText;
class PhoneConsole;
class PhoneConsoleLogView;
class PhoneConsoleStatusView;

// The Claude App tab: the console's switch with the console's state below it, the folder new folders from
// the Claude app go in with its chooser, and what the console did.
class PhoneSettingsView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int pageWidth = 560;

    PhoneSettingsView(AppSettings& settings, const QString& home, QWidget* parent = nullptr);

    // The console whose state and log the tab shows; none shows no state and an empty log.
    void setPhone(PhoneConsole* phone);
    PhoneConsole* phone() const { return m_phone; }
    // None without a console.
    PhoneConsoleStatusView* status() const;
    PhoneConsoleLogView* log() const { return m_log; }

    const PhoneSettingsModel& model() const { return m_model; }
    QCheckBox* consoleSwitch() const { return m_switch; }
    ElidedText* folder() const { return m_folder; }
    QPushButton* chooseButton() const { return m_choose; }
    QLabel* logEmpty() const;
    // The folder chooser, while it is open.
    QFileDialog* chooser() const { return m_chooser; }

private:
    void follow();
    QCoro::Task<void> chooseParent();

    PhoneSettingsModel m_model;
    QCheckBox* m_switch = nullptr;
    ElidedText* m_folder = nullptr;
    QPushButton* m_choose = nullptr;
    QPointer<PhoneConsole> m_phone;
    QVBoxLayout* m_consoleColumn = nullptr;
    QPointer<PhoneConsoleStatusView> m_status;
    PhoneConsoleLogView* m_log = nullptr;
    QMetaObject::Connection m_logFollow;
    QPointer<QFileDialog> m_chooser;
    bool m_opening = false;
    LifetimeGuard m_lifetime;
};

} // namespace corvane
