#pragma once

#include <QDialog>

class QGridLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace corvane {

class AppUpdates;
struct UsageReport;

// Exactly what every update check sends and what the weekly report would send now, each parameter with
// its wire form; drawn again whenever the choice, the daily setting or the week changes.
class WhatIsSentView final : public QDialog {
    Q_OBJECT

public:
    static constexpr int fixedWidth = 540;
    static constexpr int minimumHeight = 300;
    static constexpr int maximumHeight = 620;

    explicit WhatIsSentView(AppUpdates& updates, QWidget* parent = nullptr);

    // The notes under the two sections, as they read now.
    static QString everyCheckNote(bool checksAutomatically, bool firstCheck);
    static QString weeklyNote(bool sharing, bool checksAutomatically);

    QLabel* everyCheckNoteLabel() const { return m_everyNote; }
    QLabel* weeklyNoteLabel() const { return m_weeklyNote; }

private:
    void rebuild();

    AppUpdates& m_updates;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_content = nullptr;
    QLabel* m_everyNote = nullptr;
    QLabel* m_weeklyNote = nullptr;
};

} // namespace corvane
