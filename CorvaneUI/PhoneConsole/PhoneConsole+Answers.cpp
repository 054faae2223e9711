// The person's messages read and answered: the dispatcher, what a pending proposal and a typed number
// mean, resuming by words, and a message written while a launch waits on its start-up question.
#include "CorvaneUI/PhoneConsole/PhoneConsole.h"
#include "CorvaneUI/PhoneConsole/PhoneConsole_p.h"

#include "CorvaneCore/Store/SessionStore.h"

namespace corvane {

using namespace PhoneConsoleDetail;

namespace {

// How many hits a search asks for; a search that gives this many was cut.
constexpr int searchLimit = 200;
// Counts rows kept after filtering and merging, whereas searchLimit counts raw hits; matches()
// stops collecting at this many.
constexpr qsizetype matchLimit = 30;
// A proposal's "yes" counts this long after it was made.
constexpr double proposalLifetime = 600;
// Messages this recent count as the person's own words.
constexpr double recentPromptAge = 600;

ConsoleReply replied(const QString& text, ConsoleReply::Kind kind) {
    return ConsoleReply{text.toStdString(), kind};
}

// Projects stand before folders in the list that is matched.
ConsolePlaceMatch matchPlaces(const QString& words, const PhoneConsole::Places& places) {
    return ConsolePlaceMatch::match(words, places.projects + places.folders);
}

} // namespace

// Entry point for one message. The text goes either to answerWhileWaiting(), when a launch is
// still held at a start-up screen, or through ConsoleCommand::parse() to answer(). A reply of
// Kind::toModel means the console has no answer of its own and the words are meant for the model.
// The state set here is undone at the end, after the reply is complete.
QCoro::Task<ConsoleReply> PhoneConsole::respond(QString text) {
    m_isAnswering = true;
    m_answerStartedAt = monotonicNow();
    m_lastHeardAt = monotonicNow();
    const Date now = m_clock->now();
    QList<RecentPrompt> recent;
    // Older prompts past recentPromptAge are dropped and at most four of the rest survive, so with
    // the new one appended the list holds five at most, oldest first.
    for (const RecentPrompt& prompt : std::as_const(m_recentPrompts))
        if (now.secondsSince(prompt.at) <= recentPromptAge) recent.append(prompt);
    while (recent.size() > 4) recent.removeFirst();
    recent.append({text, now});
    m_recentPrompts = recent;

    // The held launch is looked at again before the text is read, because its question may have
    // changed or gone since it was last seen. What review() returns, not m_waiting as it was
    // before, decides how the message is understood.
    std::optional<WaitingLaunch> stillWaiting;
    if (m_waiting) {
        auto reviewing = review(*m_waiting, false);
        stillWaiting = co_await std::move(reviewing);
    }
    ConsoleReply reply;
    if (stillWaiting) {
        // A question on screen takes precedence over a proposal. Dropping the proposal keeps a
        // later "yes" from carrying out something proposed before the question.
        m_proposal.reset();
        auto answering = answerWhileWaiting(text, *stillWaiting);
        reply = replied(co_await std::move(answering), ConsoleReply::Kind::answer);
    } else {
        // The proposal is taken out before the message is answered, so it lives for one message
        // only. Anything but a "yes" loses it, and answer() puts it back in just one case: when it
        // had not been shown yet.
        std::optional<Proposal> held = std::exchange(m_proposal, std::nullopt);
        auto answering = answer(ConsoleCommand::parse(text), std::move(held));
        reply = co_await std::move(answering);
    }

    // News left by tenMinutesOver() since the last message goes out in front of this reply, once:
    // the list is cleared as soon as it is joined.
    if (!m_nextReplyLeads.isEmpty()) {
        const QString lead = m_nextReplyLeads.join(QLatin1Char(' '));
        m_nextReplyLeads.clear();
        const QString own = QString::fromStdString(reply.answer);
        // A reply for the model usually has no text of its own, so the lead alone becomes the
        // answer; the kind stays toModel, and the message still reaches the model.
        if (reply.kind == ConsoleReply::Kind::toModel)
            reply.answer = (own.isEmpty() ? lead : lead + QLatin1Char(' ') + own).toStdString();
        else
            reply.answer = ConsoleReplies::joined(lead, own).toStdString();
    }
    m_replies.append(Reply{reply.kind, std::nullopt});
    m_isAnswering = false;
    m_answerStartedAt.reset();
    ++m_commandsSinceClear;
    co_return reply;
}

// Decides who answers. Commands that name a place or session in words count as commands only if
// something matches; otherwise the person was probably just talking, and an empty toModel reply is
// returned. Whatever is left goes to the overload without a proposal, which does the work.
QCoro::Task<ConsoleReply> PhoneConsole::answer(ConsoleCommand command, std::optional<Proposal> held) {
    using Kind = ConsoleReply::Kind;
    // A typed number means a row of the list as the person saw it. If that row would now read
    // differently from the text in shownIn, the first page is sent again instead of acting on the
    // wrong row.
    if (const auto number = command.number(); number && m_lastListing && m_lastListing->shownIn) {
        // showsRow() takes the listing and its text by value, so it keeps its own copies even if
        // m_lastListing is reset while it is suspended. That is also why m_lastListing is tested
        // again after the wait.
        auto checking = showsRow(*number, *m_lastListing, *m_lastListing->shownIn);
        if (!co_await std::move(checking) && m_lastListing) {
            // Cleared before rendering, so the old text no longer vouches for any number.
            m_lastListing->shownIn.reset();
            const LastListing shown = *m_lastListing;
            auto rendering = render(shown, shown.listing.firstPage());
            co_return replied(ConsoleReplies::listAgain(co_await std::move(rendering)), Kind::answer);
        }
    }

    if (const auto* listIn = command.as<ConsoleCommand::ListIn>()) {
        auto gathering = places(false);
        Places gathered = co_await std::move(gathering);
        if (matchPlaces(listIn->words, gathered).as<ConsolePlaceMatch::None>()) co_return replied({}, Kind::toModel);
        // The places already gathered are passed on, so the list is made from the same ones the
        // match was tested against.
        auto listing = listMatching(listIn->words, std::move(gathered));
        co_return replied(co_await std::move(listing), Kind::answer);
    }
    // Only a target in words is handled here. A row number falls through to the other overload,
    // which picks that row.
    if (const auto* resume = command.as<ConsoleCommand::Resume>()) {
        if (const QString* words = std::get_if<QString>(&resume->target.value)) {
            auto finding = matches(*words);
            Matches found = co_await std::move(finding);
            if (found.rows.isEmpty()) co_return replied({}, Kind::toModel);
            auto resuming = resumeMatching(*words, std::move(found));
            co_return replied(co_await std::move(resuming), Kind::answer);
        }
    }
    // The same rule as for resuming: words that match no project or folder are left to the model,
    // and a row number falls through.
    if (const auto* made = command.as<ConsoleCommand::New>()) {
        if (const QString* words = std::get_if<QString>(&made->target.value)) {
            auto gathering = places(false);
            Places gathered = co_await std::move(gathering);
            if (matchPlaces(*words, gathered).as<ConsolePlaceMatch::None>()) co_return replied({}, Kind::toModel);
            auto starting = newMatching(*words, made->prompt, std::move(gathered));
            co_return replied(co_await std::move(starting), Kind::answer);
        }
    }
    if (command.as<ConsoleCommand::FreeText>()) co_return replied({}, Kind::toModel);
    if (command.as<ConsoleCommand::Yes>()) {
        if (!held) co_return replied({}, Kind::toModel);
        // Exactly 600 seconds still counts, 601 does not. The expired proposal is not put back, so
        // a second "yes" goes to the model.
        if (m_clock->now().secondsSince(held->madeAt) > proposalLifetime)
            co_return replied(ConsoleReplies::proposalExpired.toString(), Kind::answer);
        if (held->shown) {
            auto carrying = carryOut(*held);
            co_return replied(co_await std::move(carrying), Kind::answer);
        }
        // Copied out first, because held is moved from on the next line. The proposal goes back as
        // it was, with its old madeAt, so the time allowed keeps running while the person reads
        // it.
        const QString line = held->line;
        m_proposal = std::move(held);
        co_return replied(ConsoleReplies::notYetShown(line), Kind::answer);
    }
    // respond() has already removed the proposal from m_proposal, so saying so is all that is left
    // to do. Without one, "no" is ordinary talk for the model.
    if (command.as<ConsoleCommand::No>()) {
        if (!held) co_return replied({}, Kind::toModel);
        co_return replied(ConsoleReplies::proposalDropped.toString(), Kind::answer);
    }
    // With a proposal pending, cancel drops it; without one, the command falls through and is told
    // there is nothing to cancel.
    if (command.as<ConsoleCommand::Cancel>() && held)
        co_return replied(ConsoleReplies::proposalDropped.toString(), Kind::answer);
    auto answering = answer(std::move(command));
    co_return replied(co_await std::move(answering), Kind::answer);
}

// Carries out a command and returns the text to show. It is reached from the overload above and
// from abandon(), which has no model to fall back on. That is why words are handled here too, with
// nullopt where nothing has been looked up beforehand.
QCoro::Task<QString> PhoneConsole::answer(ConsoleCommand command) {
    if (const auto* listIn = command.as<ConsoleCommand::ListIn>()) {
        auto listing = listMatching(listIn->words, std::nullopt);
        co_return co_await std::move(listing);
    }
    if (const auto* picked = command.as<ConsoleCommand::Pick>()) {
        auto picking = pick(picked->number);
        co_return co_await std::move(picking);
    }
    if (const auto* resume = command.as<ConsoleCommand::Resume>()) {
        if (const auto row = resume->target.row()) {
            auto picking = pick(*row);
            co_return co_await std::move(picking);
        }
        // row() was empty, so the target holds words and std::get cannot throw.
        auto resuming = resumeMatching(std::get<QString>(resume->target.value), std::nullopt);
        co_return co_await std::move(resuming);
    }
    if (const auto* made = command.as<ConsoleCommand::New>()) {
        if (const auto row = made->target.row()) {
            auto starting = newNumber(*row, made->prompt);
            co_return co_await std::move(starting);
        }
        auto starting = newMatching(std::get<QString>(made->target.value), made->prompt, std::nullopt);
        co_return co_await std::move(starting);
    }
    if (const auto* folder = command.as<ConsoleCommand::NewFolder>()) {
        auto making = newFolder(folder->name, folder->prompt);
        co_return co_await std::move(making);
    }
    if (const auto* searched = command.as<ConsoleCommand::Search>()) {
        auto searching = search(searched->words, std::nullopt);
        co_return co_await std::move(searching);
    }
    if (command.as<ConsoleCommand::List>()) {
        auto listing = listRecent();
        co_return co_await std::move(listing);
    }
    if (command.as<ConsoleCommand::More>()) {
        auto paging = more();
        co_return co_await std::move(paging);
    }
    if (command.as<ConsoleCommand::NewList>()) {
        auto listing = newList(std::nullopt);
        co_return co_await std::move(listing);
    }
    if (command.as<ConsoleCommand::Help>()) co_return ConsoleReplies::help(ConsoleReplies::literalPath(parentFolderShown()));
    if (command.as<ConsoleCommand::Cancel>()) co_return ConsoleReplies::nothingToCancel.toString();
    // The person's own words are answered by the callers.
    co_return QString();
}

// Tells whether the row with this number, written afresh, still appears in the text that was sent.
// For 3 it asks for Range{2, 3} and looks for "3. " followed by the label. A number outside the
// list returns true, so it is not taken for a changed list and goes on to be answered as usual.
QCoro::Task<bool> PhoneConsole::showsRow(int number, LastListing listing, QString text) {
    if (number < 1 || number > listing.listing.items().size()) co_return true;
    auto writing = rows(ConsoleListing::Range{number - 1, number}, listing);
    const QList<ConsoleRow> made = co_await std::move(writing);
    // A row that can no longer be written counts as changed, which makes the caller send the list
    // again.
    if (made.isEmpty()) co_return false;
    co_return shows(text, QString::number(number) + QStringLiteral(". ") + made.first().label);
}

// Finds the sessions that fit the words, one row per activity thread, keeping the search's order.
// A missing store or a failed search gives no rows, which the caller treats as no match; only
// cancellation is passed on.
QCoro::Task<PhoneConsole::Matches> PhoneConsole::matches(QString words) {
    QList<SearchHit> hits;
    if (m_store) {
        try {
            auto searching = m_store->search(words, searchLimit);
            hits = co_await m_lifetime(std::move(searching));
        } catch (const CancellationError&) {
            throw;
        } catch (const std::exception&) {
            hits.clear();
        }
    }
    Matches found;
    QSet<ActivityThread> seen;
    for (const SearchHit& hit : std::as_const(hits)) {
        if (found.rows.size() == matchLimit) break;
        if (hit.summary.provider() != ProviderID::claudeCode) continue;
        const ActivityThread thread = hit.summary.activityThread();
        // Several hits can belong to one thread; the first one stands for it.
        if (seen.contains(thread)) continue;
        seen.insert(thread);
        found.rows.append(hit.summary);
    }
    // Measured on raw hits, not on rows. 200 hits from a single thread leave one row, but the
    // search was cut and other sessions may fit, so isWhole is false; 199 such hits make it true.
    found.isWhole = hits.size() < searchLimit;
    co_return found;
}

QCoro::Task<QString> PhoneConsole::resumeMatching(QString words, std::optional<Matches> found) {
    if (!found) {
        auto finding = matches(words);
        found = co_await std::move(finding);
    }
    // Resumes without asking only if the single row is known to be the only match. Otherwise the
    // rows are shown as a search result for the person to choose from.
    if (found->isWhole && found->rows.size() == 1) {
        auto resuming = resume(found->rows.first().key());
        co_return co_await std::move(resuming);
    }
    auto searching = search(words, found->rows);
    co_return co_await std::move(searching);
}

// Reads a message against the start-up screen, which is either plain text, where nothing can be
// chosen, or a menu. In both, cancel works at once, even before the question was relayed. Anything
// else first gets an unrelayed question shown, so no message is taken as the answer to something
// the person has not seen.
QCoro::Task<QString> PhoneConsole::answerWhileWaiting(QString text, WaitingLaunch waiting) {
    const ConsoleCommand command = ConsoleCommand::parse(text);
    if (waiting.screen.text()) {
        if (command.as<ConsoleCommand::Cancel>()) {
            auto cancelling = cancel(waiting);
            co_return co_await std::move(cancelling);
        }
        if (!waiting.isRelayed) co_return relay(waiting, ConsoleReplies::questionCameUp.toString());
        if (command.as<ConsoleCommand::Pick>()) co_return ConsoleReplies::nothingToPress.toString();
        // Ordinary words neither answer the screen nor end the launch; the screen is relayed
        // again. Only a real command gives the launch up and is then answered itself.
        if (command.isOwnWords()) co_return relay(waiting, ConsoleReplies::questionWaits.toString());
        auto abandoning = abandon(waiting, command);
        co_return co_await std::move(abandoning);
    }

    // The plain-text case has returned by now, so the screen must hold a menu and the pointer may
    // be dereferenced.
    const StartupMenu menu = *waiting.screen.question();
    const int options = int(menu.options.size());
    // The kind and the number of options steer how the text is read, and the same value later
    // words the refusal of a bad choice.
    const ConsoleQuestionKind kind = menu.kind == StartupMenu::Kind::checkboxes
                                         ? ConsoleQuestionKind::checkboxes(options)
                                         : ConsoleQuestionKind::singleChoice(options);
    const ConsoleQuestionReply reading = ConsoleQuestionReply::read(text, kind);
    if (reading.as<ConsoleQuestionReply::Cancel>()) {
        auto cancelling = cancel(waiting);
        co_return co_await std::move(cancelling);
    }
    if (!waiting.isRelayed) co_return relay(waiting, ConsoleReplies::questionCameUp.toString());
    if (const auto* choose = reading.as<ConsoleQuestionReply::Choose>()) {
        if (choose->number < 1 || choose->number > options) co_return ConsoleReplies::notAChoice(kind);
        // The person counts from 1 and the options from 0, so 2 picks options[1]. The label is
        // what goes to press(), together with the menu it was read from.
        auto pressing = press(OwnAnswer{OwnAnswer::Choose{menu.options[choose->number - 1].label}}, menu, waiting);
        co_return co_await std::move(pressing);
    }
    if (const auto* tick = reading.as<ConsoleQuestionReply::Tick>()) {
        // Labels are collected in a set, so a number given twice ticks once. All numbers are
        // checked before anything is pressed: with four options, "1 and 7" is refused as a whole.
        QSet<QString> labels;
        for (const int number : tick->numbers) {
            if (number < 1 || number > options) co_return ConsoleReplies::notAChoice(kind);
            labels.insert(menu.options[number - 1].label);
        }
        auto pressing = press(OwnAnswer{OwnAnswer::Tick{labels}}, menu, waiting);
        co_return co_await std::move(pressing);
    }
    if (reading.as<ConsoleQuestionReply::RejectAll>()) {
        auto pressing = press(OwnAnswer{OwnAnswer::RejectAll{}}, menu, waiting);
        co_return co_await std::move(pressing);
    }
    if (reading.as<ConsoleQuestionReply::OutOfRange>()) co_return ConsoleReplies::notAChoice(kind);
    // Every other reading has returned above, so the code relies on Other being the one that
    // remains.
    const ConsoleCommand other = reading.as<ConsoleQuestionReply::Other>()->command;
    if (other.isOwnWords()) co_return relay(waiting, ConsoleReplies::questionWaits.toString());
    auto abandoning = abandon(waiting, other);
    co_return co_await std::move(abandoning);
}

// Gives up the held launch in favour of a new command. Releasing comes first, so that its watch
// does not review a launch being stopped and m_waiting is free if the command starts another. The
// command is answered even when the launch could not be stopped; the lead tells which it was.
QCoro::Task<QString> PhoneConsole::abandon(WaitingLaunch waiting, ConsoleCommand command) {
    release(waiting, false);
    auto abandoning = abandon(waiting.launch);
    QString lead;
    if (co_await std::move(abandoning)) {
        note(QStringLiteral("Stopped the launch in ") + waiting.launch.folderForLog +
             QStringLiteral(": something else was written while its question waited"));
        lead = ConsoleReplies::questionAbandoned(waiting.launch.folder);
    } else {
        lead = ConsoleReplies::couldNotStop(waiting.launch.folder);
    }
    auto answering = answer(std::move(command));
    co_return ConsoleReplies::joined(lead, co_await std::move(answering));
}

} // namespace corvane
