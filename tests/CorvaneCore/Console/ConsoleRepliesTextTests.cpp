/*
 * Pins the exact wording of the replies a person reads, and of the instructions given to the
 * assistant that passes replies on. Texts that depend on values are functions, and fixed ones are
 * constants read through toString(). The cases roughly follow a conversation: listings, proposals
 * that wait for a yes, the outcome of a launch, and the questions a launch may ask. Some listing
 * cases take their footer from Footer::text(), so they check that the right footer is chosen and
 * leave its wording to the layout tests.
 */
#include "CorvaneCore/Console/ConsoleReplies.h"
#include "CorvaneCore/ProjectFiles/QStringPrinting.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace ConsoleReplies;

struct ReplyCase {
    QString produced;
    QString expected;
};

// The number in the message is the zero-based position in the table, which is the quickest way to
// find a failing text.
void expectReplies(const std::vector<ReplyCase>& cases) {
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(cases[i].produced, cases[i].expected) << "case " << i;
}

// A row without section or time prints as a number and "app", so the cases below differ only in
// heading, footer and first number.
const QList<ConsoleRow> oneRow{{std::nullopt, "app", std::nullopt}};

TEST(ConsoleReplyTexts, ListingsWithAndWithoutRows) {
    // With no rows most listings turn into a single sentence that names a next step, and the first
    // number and the "more" flag have no effect: list({}, 11, true) mentions neither. places() is
    // different, as it keeps its heading and footer even without rows. Its flag chooses between
    // "Several are called" for full matches and "These come close" for partial ones.
    expectReplies({
        {list({}, 11, true), R"(Nothing is running, and nothing is recent. "new" starts a session.)"},
        {list(oneRow, 1, false), "1. app\n" + Footer::sessions().text(false)},
        {listIn(u"acme", {}, 1, false), R"(acme has no sessions yet. "new acme" starts one there.)"},
        {listIn(u"acme", oneRow, 3, true), "acme\n3. app\n" + Footer::sessions().text(true)},
        {search(u"login", {}, 1, false), R"(No session matches "login". "list" shows what is recent.)"},
        {search(u"login", oneRow, 1, false),
         "Sessions matching \"login\":\n1. app\n" + Footer::sessions().text(false)},
        {newList({}, 1, false, u"~/Code", false),
         R"(There's nowhere to start yet. "new folder" and a name makes a folder in ~/Code and starts there.)"},
        {newList(oneRow, 1, false, u"~/Code", true),
         "1. app\n" + Footer::startPlaces("~/Code", true).text(false)},
        {places(u"acme", false, oneRow, 1, true, Footer::listPlaces()),
         "Several are called \"acme\":\n1. app\nA number lists its sessions. \"more\" shows the next ten."},
        {places(u"acme", true, {}, 1, false, Footer::listPlaces()),
         "Nothing is called \"acme\". These come close:\nA number lists its sessions."},
        {found(u"acme", oneRow, 1, false, u"~/Code"),
         "Places matching \"acme\":\n1. app\n" + Footer::startPlaces("~/Code", false).text(false)},
    });
}

TEST(ConsoleReplyTexts, TextsWithoutAPage) {
    // nothingCalled() takes the footer to learn what the person was doing. The session and place
    // footers lead to the hint about "list", while the start footer leads to "new"; the folder and
    // the prompt flag inside it leave no trace in the text. noSuchNumber() has a separate wording
    // for a last list of zero rows, where "went up to 0" would make no sense. Paths go through the
    // Markdown quoting, so ~/my_app becomes a code span and ~/Code/app stays plain.
    expectReplies({
        {nothingCalled(u"acme", Footer::sessions()),
         R"(No project or folder is called "acme". "list" shows what is recent.)"},
        {nothingCalled(u"acme", Footer::listPlaces()),
         R"(No project or folder is called "acme". "list" shows what is recent.)"},
        {nothingCalled(u"acme", Footer::startPlaces("~", false)),
         R"(No project or folder is called "acme". "new" lists where a session can start.)"},
        {foundNothing(u"acme", u"~/Code"),
         R"(No project, and no folder Claude Code has been used in, has "acme" in its name. A folder Claude Code )"
         R"(has never been used in isn't known to Corvane. propose_new_folder makes a new folder in ~/Code.)"},
        {foundFolder(u"~/my_app", u"2 days ago"), "`~/my_app`, last used 2 days ago"},
        {foundProject(u"app", u"~/Code/app"), "project, starts in app (~/Code/app)"},
        {foundProjectWithoutFolders.toString(), "project, with no folders yet"},
        {listingIsOld(u"1. a\n2. b"), "That list is old. Here it is again:\n1. a\n2. b"},
        {noSuchNumber(12, 10), "There's no 12 in the last list, which went up to 10."},
        {noSuchNumber(3, 0), R"(The last list had nothing in it. "list" shows what is there now.)"},
        {nothingMore.toString(), "That's all of the last list."},
        {notAPlace(4),
         R"(Number 4 of the last list is a session, not a place to start. "new" lists where a session )"
         R"(can start.)"},
        {nothingToCancel.toString(), "Nothing is waiting to be cancelled."},
    });
}

TEST(ConsoleReplyTexts, HelpNamesTheParentFolderOnlyInItsEighthLine) {
    // The folder is the one value in this text, and it appears once, in the line about "new
    // folder". The text ends without a line break. The commands named here are also the ones that
    // other replies point to, such as "list", "new" and "more", so a renamed command has to change
    // in both places.
    EXPECT_EQ(help(u"~/Parent"),
              "Write to Corvane:\n"
              "list \u2014 what is running, then what is recent\n"
              "list acme \u2014 the sessions of a project or a folder\n"
              "3 \u2014 resume number 3 of the last list\n"
              "resume login redirect \u2014 resume the one session that matches\n"
              "new \u2014 where a session can start\n"
              "new acme: fix the login \u2014 start a session there, with a first prompt\n"
              "new folder invoice-tool \u2014 make a folder in ~/Parent and start there\n"
              "more \u2014 the next ten of the last list\n"
              "search login \u2014 search your sessions\n"
              "Or ask in your own words, such as \"start a session in the project called acme\".");
}

// Two kinds of reader are served here. The "Reply yes" lines are for the person, while held(),
// toolRefused() and the constants around them tell the assistant what happened and what to say.
TEST(ConsoleReplyTexts, Proposals) {
    // A proposal without a prompt ends in a full stop. With one it ends in a colon, and the prompt
    // follows line by line as a Markdown quote, so in "fix it\nwith *care*" only the second line
    // becomes a code span. A title that is already a code span gets no quote marks. held() puts
    // the line to copy on a line of its own at the very end, and its flag says that an earlier
    // proposal was replaced, so that the old line isn't repeated. An empty reason leaves
    // toolRefused() with just its opening words and the space after them.
    expectReplies({
        {proposeResume(u"Fix login", u"app"), "Reply yes to resume 'Fix login' (app)."},
        {proposeResume(u"`fix_login`", u"app"), "Reply yes to resume `fix_login` (app)."},
        {proposeStart(u"in app", u"~/Code/app", std::nullopt),
         "Reply yes to start a session in app (~/Code/app)."},
        {proposeStart(u"in Acme, in app", u"~/my_app", QStringLiteral("fix it\nwith *care*")),
         "Reply yes to start a session in Acme, in app (`~/my_app`), with this first prompt:\n"
         "> fix it\n> `with *care*`"},
        {proposeNewFolder(u"tool", u"~/Code", std::nullopt),
         "Reply yes to make the folder tool in ~/Code and start a session there."},
        {proposeNewFolder(u"tool", u"~/Code", QStringLiteral("start")),
         "Reply yes to make the folder tool in ~/Code and start a session there, with this first prompt:\n> "
         "start"},
        {held(u"LINE", false), "Held. Nothing happens until the person replies yes, and only once your "
                               "reply, with these words in it, has "
                               "ended. End your reply with these words, copied exactly:\nLINE"},
        {held(u"LINE", true), "Held, in place of what was held before: end your reply with this line, not "
                              "that one. Nothing happens "
                              "until the person replies yes, and only once your reply, with these words in "
                              "it, has ended. End your "
                              "reply with these words, copied exactly:\nLINE"},
        {proposeRunning(u"Already running."),
         "Nothing was held: that session is already running. Tell the person: Already running."},
        {toolRefused(u""), "That call couldn't be read: "},
        {toolRefused(u"words is needed."), "That call couldn't be read: words is needed."},
        {notYetShown(u"LINE"), "Nothing has been done yet. Here is what yes will do:\nLINE"},
        {listAgain(u"1. a"), "Nothing has been done yet. Here is the list a number goes by:\n1. a"},
        {heldBackForQuestion.toString(), "Nothing was held: a session the person started is waiting on a "
                                         "question, and their next message goes "
                                         "to it. Tell them to reply to it, or \"cancel\"."},
        {promptOnlyForNew.toString(),
         "A first prompt goes only into a new session. A session is resumed as it was: propose it without a "
         "prompt, and the person writes to it in its own entry once it is back."},
        {promptNotTheirs.toString(), "A first prompt has to be the person's own words, as they wrote them: "
                                     "pass the part of their message "
                                     "that is the prompt, unchanged, or no prompt."},
        {noListToPick.toString(),
         "There's no list to pick from. Call list_sessions, search_sessions or find_places first."},
        {listToPickIsOld.toString(), "That list is too old to pick from. Call the tool that made it again."},
        {noToolsNow.toString(),
         "Corvane answered this message itself. Copy its answer exactly, and call no tool."},
        {proposalDropped.toString(), "OK. Nothing was done."},
        {proposalExpired.toString(), "That was asked too long ago, so nothing was done. Ask again, or write "
                                     "\"list\" to see where things are."},
    });
}

TEST(ConsoleReplyTexts, ResumingAndStarting) {
    // Reasons that come from elsewhere are trimmed and closed with a stop: " it is archived\n"
    // becomes "it is archived." and "why not?" keeps its own mark. An empty reason leaves the
    // space after the first sentence. For started(), no prompt fate means there was no prompt, and
    // the other three fates each change the ending. The two flags of starting() are independent,
    // the first for a prompt and the second for a screen that can't be read; with both set, the
    // prompt is mentioned first. The four combinations are all listed.
    expectReplies({
        {sessionGone.toString(), R"(That session isn't there any more. "list" shows what is there now.)"},
        {alreadyRunning(u"app · Fix"), "Already running. It's 'app · Fix' in your Code list."},
        {alreadyRunningUnnamed.toString(),
         "Already running, in your Code list under the name it already had."},
        {alreadyRunningNotInCodeList.toString(),
         "Already running, but it isn't in your Code list right now."},
        {resuming(u"Fix"), "Starting. It should be back in your Code list in a moment, as 'Fix'."},
        {resumingUnderItsName.toString(),
         "Starting. It should be back in your Code list in a moment, under the name it already had."},
        {resumingInNewEntry.toString(), "Starting. It should be in your Code list in a moment."},
        {resumed(u"Fix", u"app", u"N"), "Resumed 'Fix' (app). It's back in your Code list as 'N'."},
        {resumedUnderItsName(u"Fix", u"app"),
         "Resumed 'Fix' (app). It's back in your Code list under the name it already had."},
        {resumedInNewEntry(u"Fix", u"app"), "Resumed 'Fix' (app). It's in your Code list now."},
        {runningOutsideCorvane(u"Fix"), "'Fix' is running in a terminal Corvane didn't start. Continue it "
                                        "there, or from its own entry in your "
                                        "Code list."},
        {cannotResume(u"`a_b`", u" it is archived\n"), "`a_b` can't be resumed. it is archived."},
        {folderGone(u"Fix"), "The folder of 'Fix' is gone. Locate Folder\u2026 or Resume in Another "
                             "Folder\u2026 is at the computer."},
        {notAnswering(u"studio"), "studio isn't answering."},
        {resumeFailed(u"Fix", u"why not?"), "Couldn't resume 'Fix'. why not?"},
        {resumeFailed(u"Fix", u"no reason\n"), "Couldn't resume 'Fix'. no reason."},
        {resumeFailed(u"Fix", u""), "Couldn't resume 'Fix'. "},
        {started(u"in app", std::nullopt), "Started in app. It's in your Code list now."},
        {started(u"in app", PromptFate::sent),
         "Started in app. It's in your Code list now, working on your prompt."},
        {started(u"in app", PromptFate::waiting),
         "Started in app. It's in your Code list now, and your prompt goes in as soon as it's ready."},
        {started(u"in app", PromptFate::failed), "Started in app. It's in your Code list now, but your "
                                                 "prompt couldn't be typed into it. Write it there."},
        {starting(u"in app", false, false), "Starting in app. It should be in your Code list in a moment."},
        {starting(u"in app", true, false), "Starting in app. It should be in your Code list in a moment, and "
                                           "your prompt goes in once it's up."},
        {starting(u"in app", false, true), "Starting in app. It should be in your Code list in a moment. Its "
                                           "screen can't be read from here, so if "
                                           "Claude Code asks something first, it waits at the computer."},
        {starting(u"in app", true, true),
         "Starting in app. It should be in your Code list in a moment, and your prompt goes in once it's up. "
         "Its "
         "screen can't be read from here, so if Claude Code asks something first, it waits at the computer."},
        {couldNotStop(u"app"),
         "The launch in app couldn't be stopped from here, so it's still waiting at the computer."},
        {notUpInTime(u"app"), "The session starting in app wasn't up after ten minutes, so it was stopped."},
        {endedAtStart(u"app"),
         "The session in app ended as soon as it started. Its tab at the computer says why."},
        {startFailed(u"app", u"no tmux"), "Couldn't start a session in app. no tmux."},
    });
}

TEST(ConsoleReplyTexts, PlacesAndFolders) {
    // When a place is missing, silent or not connected, the text says outright that nothing was
    // started, so the person knows that trying again won't make a second session. The project's
    // name goes into its sentence twice, and the reason a folder wasn't made gets its stop added.
    expectReplies({
        {projectGone.toString(),
         R"(That project isn't there any more. "new" lists where a session can start.)"},
        {projectHasNoFolders(u"Acme"),
         R"(Acme has no folders yet. Start with "new" and a folder's name, and add it to Acme at the computer.)"},
        {folderMissing(u"app"), "app isn't there any more, so nothing was started."},
        {folderDidNotAnswer(u"app on studio"), "app on studio didn't answer, so nothing was started."},
        {machineNotConnected(u"studio"), "studio isn't connected, so nothing was started there."},
        {madeFolder(u"tool", u"~/Code"), "Made tool in ~/Code."},
        {folderExists(u"tool", u"~/Code"), R"(tool already exists in ~/Code. Use "new tool".)"},
        {folderNotMade(u"tool", u"~/Code", u"Permission denied"),
         "Couldn't make tool in ~/Code. Permission denied."},
    });
}

TEST(ConsoleReplyTexts, QuestionsShowWordsOptionsAndHowToAnswer) {
    // The flag beside each option is its current state: true prints a tick in the brackets and
    // false leaves them blank.
    const Question boxes{"app", "Enable these?",
                         Question::Boxes{{{"MCP server", true}, {"hooks_v2", false}}}};
    // Options are numbered from 1, in the order given, and these are the numbers the person
    // replies with. Each option is quoted for Markdown by itself, so the brackets stay outside the
    // code span of hooks_v2.
    EXPECT_EQ(question(boxes),
              "Claude Code asks before starting in app:\n"
              "\"Enable these?\"\n"
              "1. [\u2714] MCP server\n"
              "2. [ ] `hooks_v2`\n"
              "Reply with the numbers to enable (such as \"1\"), \"all\", \"none\", or \"cancel\".");
    // The kind keeps just the form of the question and the number of options. That is enough for
    // notAChoice() to name the valid range later without the question itself.
    EXPECT_EQ(boxes.kind(), ConsoleQuestionKind::checkboxes(2));

    // The line break in the question is kept, and only the line with markup becomes a code span.
    // The closing quote mark comes after that span, so the pair still encloses the whole question.
    const Question choices{"app", "Do you trust\nthis *folder*?", Question::Choices{{"Yes", "No"}}};
    EXPECT_EQ(question(choices), "Claude Code asks before starting in app:\n"
                                 "\"Do you trust\n`this *folder*?`\"\n"
                                 "1. Yes\n"
                                 "2. No\n"
                                 "Reply with a number, or \"cancel\".");
    EXPECT_EQ(choices.kind(), ConsoleQuestionKind::singleChoice(2));
}

TEST(ConsoleReplyTexts, AnswersAboutQuestions) {
    using Kind = ConsoleQuestionKind;
    // The hint depends on the count: 0 and 1 both give "Reply with 1", since a range from 1 to 1
    // would read oddly, and 3 gives "from 1 to 3". Checkboxes also offer "all" and "none", which a
    // single choice has no use for. enabled() has its own wording for an empty list and otherwise
    // joins the names with commas and a final "and". couldNotPress() puts the reason in the middle
    // of the reply, after a colon.
    expectReplies({
        {notAChoice(Kind::singleChoice(0)), R"(Reply with 1, or "cancel".)"},
        {notAChoice(Kind::singleChoice(1)), R"(Reply with 1, or "cancel".)"},
        {notAChoice(Kind::singleChoice(3)), R"(Reply with a number from 1 to 3, or "cancel".)"},
        {notAChoice(Kind::checkboxes(1)), R"(Reply with 1 to enable it, "all", "none", or "cancel".)"},
        {notAChoice(Kind::checkboxes(4)),
         R"(Reply with the numbers to enable, from 1 to 4, "all", "none", or "cancel".)"},
        {answered(u"Yes, proceed"), "Answered 'Yes, proceed'."},
        {enabled({}), "Enabled none of them."},
        {enabled({"a", "b", "c"}), "Enabled a, b and c."},
        {rejectedAll.toString(), "Rejected all of them."},
        {cancelled(u"app"), "Cancelled. Nothing was started in app."},
        {questionTimedOut(u"app"),
         "The question in app waited ten minutes, so that launch was stopped. Nothing was pressed."},
        {questionAbandoned(u"app"),
         "Stopped the launch in app that was waiting on a question. Nothing was pressed."},
        {questionChanged.toString(),
         "The screen changed before the answer was pressed. Here is what it asks now:"},
        {screenChanged.toString(), "The screen changed before the answer was pressed, so nothing more was."},
        {couldNotPress(u"pane gone"), "Couldn't press that: pane gone. Nothing more was pressed."},
        {questionWaits.toString(),
         R"(A session you started is waiting on this first. Answer it, or reply "cancel".)"},
        {questionCameUp.toString(), "That wasn't done: a session you started is waiting on this first."},
        {nothingToPress.toString(),
         R"(Nothing on that screen can be answered from here. Reply "cancel" to stop )"
         R"(it, or answer it at the computer.)"},
    });
}

TEST(ConsoleReplyTexts, WaitingScreenShowsTheLastTwentyRowsEachMadeSafe) {
    // Every expected text below is framed by these two lines, whatever is on the screen.
    const QString first = "It's waiting at the computer, in app:";
    const QString last = R"(Reply "cancel" to stop it.)";

    // Ten rows more than the limit, numbered so that the ones kept can be recognised.
    QStringList thirty;
    for (int i = 1; i <= 30; ++i)
        thirty.append(QStringLiteral("row %1").arg(i));
    const QStringList shown = waitingAtTheMac(u"app", thirty.join(u'\n')).split(u'\n');
    // 22 lines are the heading, twenty rows and the closing line. This is an ASSERT because the
    // lines below index up to 20, which would be out of bounds in a shorter list.
    ASSERT_EQ(shown.size(), 22);
    // The newest rows are at the bottom of a screen, so the cut is made at the top: of 30 rows the
    // first ten go, and row 11 follows the heading.
    EXPECT_EQ(shown[1], "row 11");
    EXPECT_EQ(shown[20], "row 30");

    // Blank rows at the top and bottom are dropped, as are spaces and carriage returns at the end
    // of a row, but the indent at the start stays because it is part of the screen's layout. Each
    // row is quoted separately, so my_file gets a code span and its neighbours don't. A blank or
    // empty screen leaves the two framing lines directly after each other.
    expectReplies({
        {waitingAtTheMac(u"app", u"\n   \n  indented\r\nplain   \r\nmy_file\n \n"),
         first + "\n  indented\nplain\n`my_file`\n" + last},
        {waitingAtTheMac(u"app", u"  \n\t\n"), first + "\n" + last},
        {waitingAtTheMac(u"app", u""), first + "\n" + last},
    });
}

} // namespace
} // namespace corvane
