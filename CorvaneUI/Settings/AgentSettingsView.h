#pragma once

#include "CorvaneModel/Identity/ProviderID.h"
#include "CorvaneUI/Settings/AgentSettingsModel.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <QFileDialog>
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace corvane {

class ElidedText;
class Spinner;

// The Agents tab: per agent, the program in use, where it starts from ("Choose…", "Use PATH"), its extra
// arguments and, for Codex, the update of its installation. It holds no state: it redraws from its model
// and writes into the settings or the update model.
class AgentSettingsView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int pageWidth = 560;

    struct Section {
        QLabel* checking = nullptr;
        ElidedText* installed = nullptr;
        QWidget* problem = nullptr;
        QLabel* problemText = nullptr;
        ElidedText* loginPath = nullptr;
        ElidedText* startFrom = nullptr;
        QPushButton* choose = nullptr;
        QPushButton* usePath = nullptr;
        QWidget* notRunnable = nullptr;
        QLineEdit* arguments = nullptr;
        QLabel* argumentsHelp = nullptr;
        QWidget* argumentsWarning = nullptr;
        QWidget* updateRow = nullptr;
        QPushButton* update = nullptr;
        Spinner* updating = nullptr;
        QLabel* updateMessage = nullptr;
        QToolButton* detailsToggle = nullptr;
        QPlainTextEdit* details = nullptr;
    };

    AgentSettingsView(AppSettings& settings, SessionRunner* runner, InstallationUpdateModel* updates,
                      const QString& home, QWidget* parent = nullptr);

    void setRunner(SessionRunner* runner, InstallationUpdateModel* updates);
    AgentSettingsModel& model() { return m_model; }
    const Section& section(ProviderID provider) const { return *m_sections.constFind(provider); }
    QWidget* pendingNote() const { return m_pending; }
    // The program chooser, while it is open.
    QFileDialog* chooser() const { return m_chooser; }

private:
    QWidget* makeSection(ProviderID provider);
    void follow();
    void choose(ProviderID provider);

    AgentSettingsModel m_model;
    QHash<ProviderID, Section> m_sections;
    QWidget* m_pending = nullptr;
    QPointer<QFileDialog> m_chooser;
};

} // namespace corvane
