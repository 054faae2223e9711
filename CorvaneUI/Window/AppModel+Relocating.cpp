#include "CorvaneUI/Window/AppModel.h"

#include "CorvaneModel/Foundation/Log.h"

namespace corvane {

void AppModel::relocate(const SessionSummary& summary, std::optional<QString> folder) {
    editSession(summary.key(), [folder](SessionStore& store, SessionKey key) -> QCoro::Task<> {
        auto setting = store.setProjectOverride(folder, std::move(key));
        co_await std::move(setting);
    });
}

// Runs a change of the session's data in the store, then shows the session as the store has it now.
// A failure changes nothing on screen.
void AppModel::editSession(const SessionKey& key,
                           std::function<QCoro::Task<>(SessionStore&, SessionKey)> change) {
    [](QPointer<AppModel> self, SessionStore& store, SessionKey key,
       std::function<QCoro::Task<>(SessionStore&, SessionKey)> change) -> QCoro::Task<> {
        try {
            auto changing = change(store, key);
            co_await std::move(changing);
            auto reading = store.session(key);
            const std::optional<SessionSummary> fresh = co_await std::move(reading);
            if (self && fresh) self->refresh(*fresh);
        } catch (const std::exception& error) {
            qCCritical(Log::ui(), "a session edit failed: %s",
                       qUtf8Printable(Log::privateText(error.what())));
        }
    }(QPointer<AppModel>(this), m_store, key, std::move(change));
}

} // namespace corvane
