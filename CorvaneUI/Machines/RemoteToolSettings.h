#pragma once

#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneModel/Identity/ProviderID.h"

#include <QWidget>

class QLabel;
class QLineEdit;

namespace corvane {

class ElidedText;
class MachinesModel;
class RemoteToolSettingsModel;
class WallClock;

// One agent's block in a computer's detail: the program it used at the last connect, and the path field
// checked there as the person types and saved on Return.
class RemoteToolSettings : public QWidget {
    Q_OBJECT

public:
    RemoteToolSettings(MachinesModel& machines, MachineID machine, ProviderID provider, WallClock* clock = nullptr,
                       QWidget* parent = nullptr);
    ~RemoteToolSettings() override;

    RemoteToolSettingsModel& model() const { return *m_model; }
    ElidedText* inUse() const { return m_inUse; }
    QLineEdit* field() const { return m_field; }
    QLabel* line() const { return m_line; }
    QWidget* notSaved() const { return m_notSaved; }
    QLabel* notSavedText() const { return m_notSavedText; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    RemoteToolSettingsModel* m_model = nullptr;
    ElidedText* m_inUse = nullptr;
    QLineEdit* m_field = nullptr;
    QLabel* m_line = nullptr;
    QWidget* m_notSaved = nullptr;
    QLabel* m_notSavedText = nullptr;
    bool m_filled = false;
};

} // namespace corvane
