#pragma once

#include "CorvaneModel/Concurrency/LifetimeGuard.h"
#include "CorvaneModel/Foundation/RawValue.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <optional>

class QLabel;
class QPushButton;

namespace corvane {

class ChangesCommitBox;
class ChangesList;
class ChangesModel;
class WallClock;

// The background the git section is drawn on.
enum class ChangesTone { underPage, quaternaryFill, quinaryFill, tertiaryFill, sidebarMaterial };

QString toRaw(ChangesTone tone);
template <>
std::optional<ChangesTone> fromRaw<ChangesTone>(const QString& raw);
// The tone's colour in a palette: the window's colour under the page and for the sidebar material, else
// the control background with the tone's fill over it.
QColor toneColour(ChangesTone tone, const QPalette& palette);

// The git section's bar: "Git", the count, the worktree's name when it is not the panel's folder, and the
// fold chevron; pressing it folds or opens the section.
class ChangesHeader final : public QAbstractButton {
    Q_OBJECT

public:
    explicit ChangesHeader(ChangesModel& model, QWidget* parent = nullptr);

    void refresh();
    // "1,234", "at least 1,234"; none without a list.
    std::optional<QString> countText() const;
    QString foldHelp() const;
    // None when the worktree is the panel's folder.
    std::optional<QString> worktreeHelp() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QRect nameBox() const;

    QPointer<ChangesModel> m_model;
};

// The git section under the file tree: its header and, unless folded, the away line, the protection
// line, the commit box and, by the model's state, a sentence, the not-checked line or the change list.
class ChangesSection final : public QWidget {
    Q_OBJECT

public:
    struct Parts {
        // The away line's clock.
        WallClock* clock = nullptr;
        ChangesTone tone = ChangesTone::underPage;
    };

    static constexpr std::chrono::seconds awayTick{30};

    ChangesSection(ChangesModel& model, Parts parts, QWidget* parent = nullptr);
    ~ChangesSection() override;

    // Reads the model again; the section follows the model's signals by itself.
    void refresh();

    // What a person sees, for tests.
    ChangesHeader& header() const { return *m_header; }
    ChangesCommitBox& commitBox() const { return *m_commitBox; }
    ChangesList& list() const { return *m_list; }
    bool showsContent() const;
    bool showsCommitBox() const;
    bool showsList() const;
    double listOpacity() const;
    // None when hidden.
    std::optional<QString> shownAwayLine() const;
    std::optional<QString> shownProtectionLine() const;
    std::optional<QString> shownSentence() const;
    std::optional<QString> shownSentenceDetail() const;
    std::optional<QString> shownNotChecked() const;
    QPushButton* checkNowButton() const { return m_checkNow; }
    QString awayText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshAway();
    // Until the away line's words next change, a tick at most.
    std::chrono::nanoseconds untilNextTick() const;
    QCoro::Task<> ticking(int generation);

    QPointer<ChangesModel> m_model;
    Parts m_parts;
    ChangesHeader* m_header;
    QWidget* m_content;
    QWidget* m_away;
    QLabel* m_awayText;
    QWidget* m_protection;
    QLabel* m_protectionText;
    QWidget* m_commitPart;
    ChangesCommitBox* m_commitBox;
    QWidget* m_notChecked;
    QLabel* m_notCheckedText;
    QPushButton* m_checkNow;
    QWidget* m_sentence;
    QLabel* m_sentenceText;
    QLabel* m_sentenceDetail;
    ChangesList* m_list;
    QWidget* m_spacer;
    int m_tickGeneration = 0;
    bool m_awayShown = false;
    LifetimeGuard m_lifetime;
};

} // namespace corvane
