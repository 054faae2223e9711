#pragma once

#include "CorvaneModel/Concurrency/LifetimeGuard.h"
#include "CorvaneUI/Settings/PhoneSettingsModel.h"

#include <QPointer>
#include <QWidget>

class QCheckBox;
#include <QFileDialog>
class QLabel;
class QPushButton;

namespace corvane {

class ElidedText;

// The Claude App tab: the console's switch, the folder new folders from the Claude app go in with its
// chooser, and what the console did.
class PhoneSettingsView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int pageWidth = 560;

    PhoneSettingsView(AppSettings& settings, const QString& home, QWidget* parent = nullptr);

    const PhoneSettingsModel& model() const { return m_model; }
    QCheckBox* consoleSwitch() const { return m_switch; }
    ElidedText* folder() const { return m_folder; }
    QPushButton* chooseButton() const { return m_choose; }
    QLabel* logEmpty() const { return m_empty; }
    // The folder chooser, while it is open.
    QFileDialog* chooser() const { return m_chooser; }

private:
    void follow();
    QCoro::Task<void> chooseParent();

    PhoneSettingsModel m_model;
    QCheckBox* m_switch = nullptr;
    ElidedText* m_folder = nullptr;
    QPushButton* m_choose = nullptr;
    QLabel* m_empty = nullptr;
    QPointer<QFileDialog> m_chooser;
    bool m_opening = false;
    LifetimeGuard m_lifetime;
};

} // namespace corvane
