#pragma once

#include "CorvaneCore/Machines/MachineState.h"
#include "CorvaneUI/Editors/EditorBuffer.h"
#include "CorvaneUI/Look/Announcer.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;

namespace corvane {

// How another computer is named in the cues, with its connection state.
struct CueMachine {
    QString name;
    std::optional<MachineState> state;
};
using CueMachineLookup = std::function<std::optional<CueMachine>(const MachineID&)>;

// A one-line cue with a symbol: the first of its texts that fits the width (the last otherwise, and an
// empty text shows the symbol alone). Hidden while it has nothing to say.
class CueLabel : public QWidget {
    Q_OBJECT

public:
    explicit CueLabel(QWidget* parent = nullptr);

    void setCue(const QString& symbol, const QStringList& texts, Qt::TextElideMode elide);
    QString symbol() const { return m_symbol; }
    // The text shown at the current width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    QStringList m_texts;
    Qt::TextElideMode m_elide = Qt::ElideNone;
};

// The cue after the editor took a change that something outside made to the file: it fades in while the
// buffer holds the cue and speaks its news when the cue comes, not when it is shown already there.
class OutsideReloadCue final : public CueLabel {
    Q_OBJECT

public:
    OutsideReloadCue(EditorBuffer& buffer, Announcer announcer, QWidget* parent = nullptr);

private:
    void follow(bool announcing);

    QPointer<EditorBuffer> m_buffer;
    Announcer m_announcer;
};

// The cue that follows a save of another computer's file through its outcome.
class SaveCueItem final : public CueLabel {
    Q_OBJECT

public:
    SaveCueItem(EditorBuffer& buffer, CueMachineLookup machines, Announcer announcer,
                QWidget* parent = nullptr);

    // The cue's sentence; none for a file of this computer.
    std::optional<QString> text(const EditorBuffer::SaveCue& cue) const;
    using CueLabel::symbol;
    static QString symbol(EditorBuffer::SaveCue::Kind kind);

private:
    void follow(bool announcing);

    QPointer<EditorBuffer> m_buffer;
    CueMachineLookup m_machines;
    Announcer m_announcer;
};

// The status bar's place for the selected tab's cues: a save cue for another computer's file, then the
// reload cue; nothing without a text tab. Another buffer gets new cue views, so a cue it already holds
// shows unannounced.
class OutsideReloadItem final : public QWidget {
    Q_OBJECT

public:
    OutsideReloadItem(CueMachineLookup machines, Announcer announcer, QWidget* parent = nullptr);

    // The selected tab's buffer; none when no tab is selected or it shows no text.
    void setBuffer(EditorBuffer* buffer);
    SaveCueItem* saveCue() const { return m_saveCue; }
    OutsideReloadCue* reloadCue() const { return m_reloadCue; }

private:
    CueMachineLookup m_machines;
    Announcer m_announcer;
    QHBoxLayout* m_row;
    QPointer<EditorBuffer> m_buffer;
    QPointer<SaveCueItem> m_saveCue;
    QPointer<OutsideReloadCue> m_reloadCue;
};

} // namespace corvane
