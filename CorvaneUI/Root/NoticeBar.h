#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace corvane {

// A slim bar at the top of the workspace column: a symbol, a message of a few lines and its buttons, on a
// faint fill. The arrangement notice has a dismiss cross; the phone console's notice "Open Settings…" and
// "Got it". It only draws and calls back.
class NoticeBar final : public QWidget {
    Q_OBJECT

public:
    struct Content {
        QString symbol;
        QString message;
        int maximumLines = 2;
        // A cross that runs it.
        std::function<void()> dismiss;
        // "Open Settings…", running it.
        std::function<void()> openSettings;
        // "Got it", running it.
        std::function<void()> gotIt;
    };

    static NoticeBar* arrangement(const QString& message, std::function<void()> dismiss,
                                  QWidget* parent = nullptr);
    // Settings that cannot be saved: what and where, with a dismiss cross.
    static NoticeBar* settingsSaving(const QString& message, std::function<void()> dismiss,
                                     QWidget* parent = nullptr);
    // The tmux server that held the sessions ended under them: what ended, with a dismiss cross.
    static NoticeBar* serverEnded(const QString& message, std::function<void()> dismiss, QWidget* parent = nullptr);
    // With `openSettings` the settings control shows; with `gotIt` the "Got it" button.
    static NoticeBar* phoneConsole(const QString& message, std::function<void()> openSettings,
                                   std::function<void()> gotIt, QWidget* parent = nullptr);

    NoticeBar(Content content, QWidget* parent = nullptr);

    QLabel* messageLabel() const { return m_message; }
    QPushButton* dismissButton() const { return m_dismiss; }
    QPushButton* settingsButton() const { return m_settings; }
    QPushButton* gotItButton() const { return m_gotIt; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_message = nullptr;
    QPushButton* m_dismiss = nullptr;
    QPushButton* m_settings = nullptr;
    QPushButton* m_gotIt = nullptr;
};

} // namespace corvane
