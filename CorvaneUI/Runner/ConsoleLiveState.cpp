/*
 * Works out, for each console in a survey, who is writing, which bridges are registered and what
 * activity was found.
 */
#include "CorvaneUI/Runner/ConsoleLiveState.h"

#include "CorvaneModel/Foundation/Hashing.h"

namespace corvane {

std::optional<ProviderSessionID> ConsoleLiveState::sessionID() const {
    QSet<ProviderSessionID> ids;
    for (const auto& conversation : writing)
        if (conversation.sessionID) ids.insert(*conversation.sessionID);
    // Two conversations with one ID count once; none, or two different IDs, give no answer.
    if (ids.size() != 1) return std::nullopt;
    return *ids.cbegin();
}

QHash<ExecutionID, ConsoleLiveState> ConsoleLiveState::of(const QSet<ExecutionID>& consoles,
                                                          const LiveSurvey& survey) {
    QHash<ExecutionID, ConsoleLiveState> states;
    // Every console gets an entry, even one the survey does not mention.
    for (const auto& id : consoles) {
        ConsoleLiveState state{.writing = survey.own.value(id), .bridges = survey.registerBridges.value(id)};
        // Left unset when the survey has none.
        if (const auto found = survey.activity.find(id); found != survey.activity.end())
            state.activity = *found;
        states.insert(id, state);
    }
    return states;
}

size_t qHash(const ConsoleLiveState& state, size_t seed) noexcept {
    seed = qHashMulti(seed, state.writing, state.bridges);
    return qHashOptional(state.activity, seed);
}

} // namespace corvane
