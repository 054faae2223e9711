#pragma once

#include "CorvaneUI/Settings/WhatIsSentView.h"

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QLabel;

namespace corvane {

class AppUpdates;
class WhatIsSentView;

// The usage-sharing switch, what it means, and the way to see what is sent.
class UsageSharingSettings final : public QWidget {
    Q_OBJECT

public:
    explicit UsageSharingSettings(AppUpdates& updates, QWidget* parent = nullptr);

    QCheckBox* toggle() const { return m_toggle; }
    // Shown only while daily checks are off.
    QWidget* offNote() const { return m_offNote; }
    WhatIsSentView* whatIsSent() const { return m_whatIsSent; }
    void showWhatIsSent();

private:
    void follow();

    AppUpdates& m_updates;
    QCheckBox* m_toggle = nullptr;
    QWidget* m_offNote = nullptr;
    QPointer<WhatIsSentView> m_whatIsSent;
};

} // namespace corvane
