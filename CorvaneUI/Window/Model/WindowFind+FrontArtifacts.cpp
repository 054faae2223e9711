/*
 * Keeps the front session's list of published pages current through one running read of the store.
 * followFrontArtifacts checks whether that read still fits the front; if not, it cancels it and
 * starts readFrontArtifacts, a coroutine that copies good results into m_frontArtifacts until it
 * is cancelled, the front changes or the stream ends. The stored thread list also marks a read as
 * started, so clearing it makes the next follow call begin a new one.
 */
#include "CorvaneUI/Window/Model/WindowFind.h"

#include "CorvaneCore/Store/SessionStore.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Window/Model/Tabs.h"

#include <QClipboard>
#include <QGuiApplication>

namespace corvane {

QList<SessionKey> WindowFind::artifactThreads(const SessionSummary& summary) const {
    // The session's own key is always in the list, so it never equals the cleared
    // m_frontArtifactsThreads and a stopped read is always restarted.
    QList<SessionKey> threads{summary.key()};
    const SessionRunner* runner = this->runner();
    if (!runner) return threads;
    const std::optional<SessionKey> held = runner->heldKey(summary);
    if (!held) return threads;
    const std::optional<SessionRunner::Running> entry = runner->running(*held);
    if (!entry) return threads;
    // A set, so two writers on one transcript count once. For a session A, writers on B alone give
    // A and B; writers on A and B give only A.
    QSet<SessionKey> written;
    for (const LiveConversation& conversation : entry->writing)
        if (const std::optional<SessionKey> key = conversation.sessionKey()) written.insert(*key);
    // Only a single other transcript is certainly this conversation's continuation.
    if (written.size() == 1 && *written.cbegin() != summary.key()) threads.append(*written.cbegin());
    return threads;
}

void WindowFind::followFrontArtifacts() {
    const std::optional<SessionSummary> front = m_tabs.openSession();
    if (!front || front->provider() != ProviderID::claudeCode) {
        stopFollowingFrontArtifacts();
        m_frontArtifacts = QList<SessionArtifact>();
        return;
    }
    if (m_frontArtifactsKey != front->key()) {
        m_frontArtifactsKey = front->key();
        // The previous session's pages never show for this one.
        m_frontArtifacts = QList<SessionArtifact>();
    }
    const QList<SessionKey> threads = artifactThreads(*front);
    // The same threads keep the running read and the list it has filled.
    if (threads == m_frontArtifactsThreads) return;
    if (m_frontArtifactsRead) m_frontArtifactsRead->cancel();
    m_frontArtifactsThreads = threads;
    // Lets a read that ends late see that a newer one has taken its place.
    const quint64 generation = ++m_frontArtifactsGeneration;
    m_frontArtifactsRead = std::make_shared<CancellationSource>();
    readFrontArtifacts(QPointer<WindowFind>(this), m_services.store.observeArtifacts(threads), front->key(),
                       generation, m_frontArtifactsRead->token());
}

QCoro::Task<> WindowFind::readFrontArtifacts(QPointer<WindowFind> self,
                                             StoreObservation<QList<SessionArtifact>> stream, SessionKey key,
                                             quint64 generation, CancellationToken cancelled) {
    // Cancelling lets the observation go, which ends the wait for its next result.
    auto* held = &stream;
    CancellationRegistration leaving =
        cancelled.onCancel([held] { *held = StoreObservation<QList<SessionArtifact>>::of({}); });
    while (true) {
        auto next = stream.next();
        const std::optional<StoreResult<QList<SessionArtifact>>> result = co_await std::move(next);
        // Both may have changed during the wait, so they are tested before self is used.
        if (!self || cancelled.isCancelled()) co_return;
        if (!result) break;
        const std::optional<SessionSummary> front = self->m_tabs.openSession();
        // The front moved on; its own following takes over.
        if (!front || front->key() != key) co_return;
        // A failure keeps the last good list.
        if (const auto* artifacts = std::get_if<QList<SessionArtifact>>(&*result))
            self->m_frontArtifacts = *artifacts;
    }
    // The stream ended by itself. Forgetting the threads lets the next follow call read again,
    // while the list stays; an older read must not clear the threads of a newer one.
    if (self && !cancelled.isCancelled() && self->m_frontArtifactsGeneration == generation)
        self->m_frontArtifactsThreads.clear();
}

// Leaves the list itself alone; followFrontArtifacts empties it after this call.
void WindowFind::stopFollowingFrontArtifacts() {
    if (m_frontArtifactsRead) m_frontArtifactsRead->cancel();
    m_frontArtifactsRead.reset();
    m_frontArtifactsThreads.clear();
    m_frontArtifactsKey.reset();
}

void WindowFind::openArtifact(const SessionArtifact& artifact) {
    if (ArtifactLink::isClaudePage(artifact.url)) Q_EMIT linkOpenAsked(artifact.url);
}

void WindowFind::copyLink(const SessionArtifact& artifact) {
    if (!ArtifactLink::isClaudePage(artifact.url)) return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    // Fully encoded, so a space in the address is copied as %20.
    clipboard->setText(artifact.url.toString(QUrl::FullyEncoded));
}

} // namespace corvane
