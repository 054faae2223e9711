#pragma once

#include "CorvaneModel/Concurrency/CancellationToken.h"
#include "CorvaneModel/Foundation/WallClock.h"
#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneModel/Sessions/ConversationTurn.h"
#include "CorvaneModel/Sessions/QueuedPrompt.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QProperty>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class MachinesModel;
class TranscriptReader;

// The conversation a window shows for a session without a terminal here: its turns and queued prompts, read
// newest first, and the wait for another computer's copy of its transcript. Main thread; fields notify only
// when their value changes.
class WindowPreview : public QObject {
    Q_OBJECT

public:
    // What the preview says while another computer's transcript is not copied here yet.
    struct PreviewCopy {
        QString text;
        bool isCopying = false;
        bool operator==(const PreviewCopy&) const = default;
    };
    // The newest turns a preview reads before the whole conversation.
    static constexpr qint64 previewFirstTurns = 50;
    // How often a preview reads again while a connected computer copies the transcript here.
    static constexpr std::chrono::seconds copyRetryInterval{2};

    // The session has a terminal here, which shows it instead of a preview.
    using HasTerminal = std::function<bool(const SessionSummary&)>;

    // Without a reader nothing is read; without the computers a copy's wait never ends.
    WindowPreview(WallClock& clock, TranscriptReader* transcripts, MachinesModel* machines,
                  HasTerminal hasTerminal, QObject* parent = nullptr);
    ~WindowPreview() override;

    // Starts the preview of a session without a terminal here, or clears it; a newer call supersedes.
    void loadPreview(const SessionSummary& summary);
    // Stops the read under way and previews nothing.
    void clearPreview();

    QList<ConversationTurn> preview() const { return m_preview; }
    QList<QueuedPrompt> queuedPrompts() const { return m_queuedPrompts; }
    std::optional<SessionKey> previewedSession() const { return m_previewedSession; }
    bool isLoadingPreview() const { return m_isLoadingPreview; }
    std::optional<MachineID> previewAwaitingCopy() const { return m_previewAwaitingCopy; }
    // When the preview last held the whole conversation.
    std::optional<Date> previewWholeAt() const { return m_previewWholeAt; }
    // The copy notice while the preview waits for a computer's copy.
    std::optional<PreviewCopy> previewCopy() const;
    // None for this computer.
    std::optional<PreviewCopy> copyWords(const std::optional<MachineID>& machine) const;

Q_SIGNALS:
    void previewChanged();
    void queuedPromptsChanged();
    void previewedSessionChanged();
    void isLoadingPreviewChanged();
    void previewAwaitingCopyChanged();

private:
    static QCoro::Task<> readPreview(QPointer<WindowPreview> self, QPointer<TranscriptReader> reader,
                                     SessionKey key, CancellationToken cancelled);

    WallClock& m_clock;
    TranscriptReader* m_transcripts;
    MachinesModel* m_machines;
    HasTerminal m_hasTerminal;
    std::shared_ptr<CancellationSource> m_previewTask;
    std::optional<Date> m_previewWholeAt;

    Q_OBJECT_BINDABLE_PROPERTY(WindowPreview, QList<ConversationTurn>, m_preview,
                               &WindowPreview::previewChanged)
    Q_OBJECT_BINDABLE_PROPERTY(WindowPreview, QList<QueuedPrompt>, m_queuedPrompts,
                               &WindowPreview::queuedPromptsChanged)
    Q_OBJECT_BINDABLE_PROPERTY(WindowPreview, std::optional<SessionKey>, m_previewedSession,
                               &WindowPreview::previewedSessionChanged)
    Q_OBJECT_BINDABLE_PROPERTY(WindowPreview, bool, m_isLoadingPreview,
                               &WindowPreview::isLoadingPreviewChanged)
    Q_OBJECT_BINDABLE_PROPERTY(WindowPreview, std::optional<MachineID>, m_previewAwaitingCopy,
                               &WindowPreview::previewAwaitingCopyChanged)
};

} // namespace corvane
