/*
 * Shows and hides the session switcher and acts on the row selected in it. A request made while
 * rows are still coming is kept in `m_openWhenSettled` and replayed by a small task; showing or
 * hiding the switcher clears it. A selection is tried as a folder choice, then as an artifact,
 * then as a session hit. Tasks hold the window through a QPointer and check it after waiting.
 */
#include "CorvaneUI/Window/Model/NewSessions.h"

#include "CorvaneCore/ProjectFiles/LocalProjectFileSystem.h"
#include "CorvaneModel/Files/ProjectFileError.h"
#include "CorvaneModel/Sessions/PublishedArtifact.h"
#include "CorvaneUI/Switcher/SessionSwitcherModel.h"
#include "CorvaneUI/Window/Model/ListPresentation.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/WindowFind.h"
#include "CorvaneUI/Window/Model/WindowPreview.h"

namespace corvane {

void NewSessions::showSwitcher() {
    m_openWhenSettled.reset();
    m_switcher->setQuery(QString());
    // The machines model does not publish the other computers' homes yet: typed "~" paths stay this
    // computer's.
    m_switcher->setMachineHomes({});
    m_switcher->start();
    m_switcherVisible = true;
    // A counter, not a flag, so asking again while the switcher is already visible still notifies.
    m_focusSwitcherToken = m_focusSwitcherToken.value() + 1;
}

void NewSessions::hideSwitcher() {
    // A task still waiting for the rows then finds no request and ends without opening anything.
    m_openWhenSettled.reset();
    m_switcherVisible = false;
    m_switcher->stop();
}

void NewSessions::openSwitcherSelection(bool resuming) {
    // The rows shown answer words typed before: the ones asked for are the rows still to come.
    if (m_switcher->isQueryPending()) {
        // Only the first request starts a waiting task; later ones just replace the stored flag.
        // Pressing with `resuming` false and then true therefore opens once, with true.
        const bool waiting = m_openWhenSettled.has_value();
        m_openWhenSettled = resuming;
        if (waiting) return;
        // The pointers are passed as parameters because those are copied into the coroutine's
        // frame, while captures would go away with the temporary lambda.
        [](QPointer<NewSessions> self, QPointer<SessionSwitcherModel> switcher) -> QCoro::Task<> {
            auto settling = switcher->querySettled();
            co_await std::move(settling);
            if (!self) co_return;
            // Taking the request also clears it, so the next press can start a task of its own.
            const std::optional<bool> asked = std::exchange(self->m_openWhenSettled, std::nullopt);
            // If more was typed in the meantime the query is pending again, and the request is
            // dropped, not carried over to the newer words.
            if (!asked || !switcher || !self->m_switcherVisible.value() || switcher->isQueryPending() ||
                switcher->failure())
                co_return;
            self->openSwitcherSelection(*asked);
        }(QPointer<NewSessions>(this), QPointer<SessionSwitcherModel>(m_switcher.get()));
        return;
    }
    if (const std::optional<FolderChoice> choice = m_switcher->selectedChoice()) {
        // A folder with sessions is entered here, since chooseFolder() does nothing for that kind.
        if (choice->kind() == FolderChoice::Kind::sessions) {
            if (const std::optional<FolderHit> hit = m_switcher->selectedFolder())
                m_switcher->enter(hit->project);
            return;
        }
        // `resuming` doubles as `making`: a plain open on a row that would create a folder makes
        // nothing.
        chooseFolder(*choice, resuming);
        return;
    }
    if (const std::optional<ArtifactHit> artifact = m_switcher->selectedArtifact()) {
        chooseArtifact(*artifact, resuming);
        return;
    }
    if (const std::optional<SearchHit> selected = m_switcher->selectedHit()) chooseHit(*selected, resuming);
}

void NewSessions::chooseHit(const SearchHit& hit, bool resuming) {
    // The mark is placed before the session is opened, so it is already there when the tab is
    // chosen.
    if (m_services.preview) m_services.preview->markPreview(WindowPreview::PreviewMark::of(hit));
    m_services.tabs.choose(hit.summary, resuming);
}

void NewSessions::chooseArtifact(const ArtifactHit& hit, bool opening) {
    if (opening) {
        hideSwitcher();
        // Only the agent's own web pages open from here, whatever the index holds.
        m_services.find.openArtifact(hit.artifact);
        return;
    }
    m_services.list.noteOpen(hit.session, ListPresentation::EarlierOpenPlace::switcher);
    hideSwitcher();
    m_services.tabs.revealByClick(hit.session);
}

void NewSessions::startInNewFolder(const QString& folder) {
    [](QPointer<NewSessions> self, QString folder) -> QCoro::Task<> {
        const LocalProjectFileSystem files;
        std::optional<QString> failure;
        // No co_await inside a handler: the error is kept and looked at after it.
        std::optional<QString> takenFailure;
        try {
            auto making = files.createFolder(folder);
            co_await std::move(making);
        } catch (const ProjectFileError& error) {
            // This kind is kept apart from real failures because it may turn out to be harmless.
            if (error.kind() == ProjectFileError::Kind::exists)
                takenFailure = whyNotMade(folder, error);
            else
                failure = whyNotMade(folder, error);
        } catch (const std::exception& error) {
            failure = whyNotMade(folder, error);
        }
        // If `/work/new` exists as a folder, the sheet opens on it as if just made; if it is a
        // file, or cannot be read, the kept message becomes the failure.
        if (takenFailure) {
            // Something of that name is there already: a folder counts as made.
            bool isFolder = false;
            try {
                auto reading = files.stat(folder);
                const std::optional<FileStat> status = co_await std::move(reading);
                isFolder = status && status->kind == FileStat::Kind::folder;
            } catch (const std::exception&) {
                isFolder = false;
            }
            if (!isFolder) failure = takenFailure;
        }
        // The window may have gone during the waits above; the folder stays made, but there is no
        // sheet to open.
        if (!self) co_return;
        if (failure) {
            // The notice belongs to the switcher, so it is set only while that is still showing.
            if (self->m_switcherVisible.value()) self->m_switcher->setNotice(*failure);
            co_return;
        }
        if (self->m_switcherVisible.value()) self->hideSwitcher();
        self->showNewSession(folder);
    }(QPointer<NewSessions>(this), folder);
}

} // namespace corvane
