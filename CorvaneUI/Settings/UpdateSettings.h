#pragma once

#include "CorvaneModel/Foundation/Date.h"

#include <QLocale>
#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;

namespace corvane {

class AppUpdates;
class Spinner;
class UsageSharingSettings;

// The updates part of the general settings: whether this copy looks for updates (and why not), the daily
// check, Check Now with the last check's age (while a check runs, that it is checking, with Cancel), what
// the settings mean, and the usage-sharing controls. Everything it shows comes from the updates' model.
class UpdateSettings final : public QWidget {
    Q_OBJECT

public:
    explicit UpdateSettings(AppUpdates& updates, QWidget* parent = nullptr);

    // "yesterday", "5 minutes ago": the age in the locale's words with wide units.
    static QString lastCheckedText(Date last, Date now, const QLocale& locale = QLocale());
    static QString paragraph(bool checksAutomatically, const QString& sourceFolder);

    QLabel* reasonLabel() const { return m_reason; }
    QCheckBox* dailyToggle() const { return m_daily; }
    QPushButton* checkNowButton() const { return m_checkNow; }
    QLabel* lastCheckedLabel() const { return m_lastChecked; }
    // Shown while a check runs.
    QLabel* checkingLabel() const { return m_checking; }
    Spinner* checkingSpinner() const { return m_checkingSpinner; }
    QPushButton* cancelButton() const { return m_cancel; }
    QLabel* paragraphLabel() const { return m_paragraph; }
    UsageSharingSettings* sharing() const { return m_sharing; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void follow();

    AppUpdates& m_updates;
    QLabel* m_reason = nullptr;
    QCheckBox* m_daily = nullptr;
    QPushButton* m_checkNow = nullptr;
    QLabel* m_lastChecked = nullptr;
    QLabel* m_checking = nullptr;
    Spinner* m_checkingSpinner = nullptr;
    QPushButton* m_cancel = nullptr;
    QLabel* m_paragraph = nullptr;
    UsageSharingSettings* m_sharing = nullptr;
};

} // namespace corvane
