// Walks: the Remote Computers tab as a person meets it, keys and clicks only, another computer being a private
// sshd on loopback (the fixture in support/RemoteWalk.h):
// - with no computer: File › "Settings…", the tab, "No remote computers" with its button, the add sheet it
//   opens and Escape closing it;
// - another computer added through that sheet: its alias, Return tests it and the checklist fills (the sheet
//   staying put and only growing, each row on one baseline in the callout font, sentences wrapped at the
//   column, even gaps), Return adds it and the pane shows it; its row reads "Connecting…", then "Connected ·
//   Claude Code … · Codex …", and the main window's computer filter lists it;
// - a key the computer refuses: the reachability row's orange note and Sign In…, whose terminal shows ssh's
//   refusal, the rows waiting under it small turning spinners; the key taken there, Test passes and Add adds
//   it;
// - a host key that changed: the row says it may be an attack, where the old key is, and offers no Sign In;
//   the old key forgotten, Test asks again, "yes" signs in and Add adds it;
// - a computer whose host key ssh has not met: its row and pane say so, "Sign In…" shows ssh's question with
//   the key's fingerprint in the sheet's terminal, "yes" and Return sign in; the sheet goes and the computer
//   connects with its checklist, laid out as in the sheet;
// - an added computer whose host key changed: the list and the pane say it may be an attack, the pane names
//   the old key's file and line and shows the new key, and offers no Sign In; "Forget Old Key…" shows the
//   key again and forgets nothing on Cancel; confirmed, ssh forgets the old key and Sign In asks about the
//   new one;
// - a computer an earlier run added, with a session there: a new name with Return shows in the row, the store
//   and the main window's folder header; Disconnect gives "Off" and dims the header's icon, Connect clicked
//   at once brings it back; "−", Escape, "−" again and "Remove" empty the list and the store, and its session
//   leaves the main window's list;
// - its detail: "-x" as destination is refused and not stored; with nothing of it copied, the copy's line says
//   there is no copy; an icon picked in the picker redraws the row;
//   the agent's path there is found and saved;
// - a computer reached over a slow link: while it connects, its detail turns a small spinner after
//   "Disconnect", gone once it is connected.
#include "Walks/support/RemoteWalk.h"

#include "Corvane/Scenes/CorvaneApp.h"
#include "CorvaneUI/Look/EmptyStatePanel.h"
#include "CorvaneUI/Look/Spinner.h"
#include "CorvaneUI/Machines/AddMachineSheet.h"
#include "CorvaneUI/Machines/DestinationField.h"
#include "CorvaneUI/Machines/MachineChecklist.h"
#include "CorvaneUI/Machines/MachineDetailView.h"
#include "CorvaneUI/Machines/MachineIconPicker.h"
#include "CorvaneUI/Machines/MachineListModel.h"
#include "CorvaneUI/Machines/MachinesSettingsView.h"
#include "CorvaneUI/Machines/RemoteToolSettings.h"
#include "CorvaneUI/Machines/SignInModel.h"
#include "CorvaneUI/Machines/SignInSheet.h"
#include "CorvaneUI/Settings/SettingsView.h"
#include "CorvaneUI/Sidebar/SessionListDelegate.h"
#include "CorvaneUI/Sidebar/SessionListModel.h"
#include "CorvaneUI/Terminal/CorvaneTerminalView.h"
#include "support/ShapedLink.h"
#include "support/screen/Screenshots.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QEvent>
#include <QPointer>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QToolButton>

#include <algorithm>
#include <memory>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

// How much a box of the grab stands out from the ground at its top left corner: the sum over its pixels of
// the largest difference of a channel. A dimmed drawing holds less of it than the same drawing at full
// strength.
double inkIn(const QImage& grab, const QRect& box, QRgb ground) {
    const QRect inside = box & grab.rect();
    double ink = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb pixel = grab.pixel(x, y);
            ink += std::max({std::abs(qRed(pixel) - qRed(ground)), std::abs(qGreen(pixel) - qGreen(ground)),
                             std::abs(qBlue(pixel) - qBlue(ground))});
        }
    return ink;
}

// The words of the labels inside a widget, a line each.
QString labelsIn(const QWidget* widget) {
    if (!widget) return QStringLiteral("(the window has gone)");
    QStringList words;
    for (const QLabel* label : widget->findChildren<QLabel*>())
        if (label->isVisible() && !label->text().isEmpty()) words.append(label->text());
    return words.join(u'\n');
}

// The colour most of a box of the grab holds: its ground.
QRgb groundIn(const QImage& grab, const QRect& box) {
    QHash<QRgb, int> counts;
    const QRect inside = box & grab.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) ++counts[grab.pixel(x, y)];
    QRgb most = 0;
    int count = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > count) {
            most = it.key();
            count = it.value();
        }
    return most;
}

// The inked pixels of each row of a box of the grab, top to bottom.
QList<int> inkedRows(const QImage& grab, const QRect& box) {
    const QRect inside = box & grab.rect();
    const QRgb ground = groundIn(grab, inside);
    QList<int> rows;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        int inked = 0;
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb pixel = grab.pixel(x, y);
            inked += std::max({std::abs(qRed(pixel) - qRed(ground)), std::abs(qGreen(pixel) - qGreen(ground)),
                               std::abs(qBlue(pixel) - qBlue(ground))}) > 60;
        }
        rows.append(inked);
    }
    return rows;
}

// The baseline of a line of text drawn in the box, in the grab's rows: the lowest row inked at least a third
// as much as its most inked row (descenders ink only a few pixels of a row); none when nothing is drawn.
std::optional<int> baselineIn(const QImage& grab, const QRect& box) {
    const QList<int> rows = inkedRows(grab, box);
    const int most = rows.isEmpty() ? 0 : *std::max_element(rows.cbegin(), rows.cend());
    if (most == 0) return std::nullopt;
    int baseline = 0;
    for (int i = 0; i < rows.size(); ++i)
        if (rows[i] * 3 >= most) baseline = i;
    return (box & grab.rect()).top() + baseline;
}

// The middle of what is drawn in the box, in the grab's rows.
std::optional<double> inkMiddle(const QImage& grab, const QRect& box) {
    const QList<int> rows = inkedRows(grab, box);
    int first = -1;
    int last = -1;
    for (int i = 0; i < rows.size(); ++i)
        if (rows[i] > 0) {
            if (first < 0) first = i;
            last = i;
        }
    if (first < 0) return std::nullopt;
    return (box & grab.rect()).top() + (first + last) / 2.0;
}

// How a checklist is laid out, judged from the grab of `window` that holds it: every text in the callout
// font (a step under `body`); a row's glyph, title and sentence on one line, the title's and the sentence's
// baselines the same and the glyph's middle on the middle of the capitals; sentences wrapped at the column's
// right edge, each as tall as its lines; and the same gap under every row.
::testing::AssertionResult checklistLooks(const QImage& grab, QWidget* window, const MachineChecklist* list,
                                          const QFont& body) {
    QList<QLabel*> titles;
    QList<QLabel*> sentences;
    QList<QWidget*> glyphs;
    for (QLabel* label : list->findChildren<QLabel*>()) {
        if (!label->isVisible()) continue;
        if (label->objectName() == u"checklistGlyph")
            glyphs.append(label);
        else
            (label->wordWrap() ? sentences : titles).append(label);
    }
    for (QWidget* spinner : list->findChildren<QWidget*>(QStringLiteral("checklistSpinner")))
        if (spinner->isVisible()) glyphs.append(spinner);
    const auto byTop = [](const QWidget* a, const QWidget* b) { return a->y() < b->y(); };
    std::sort(titles.begin(), titles.end(), byTop);
    std::sort(sentences.begin(), sentences.end(), byTop);
    std::sort(glyphs.begin(), glyphs.end(), byTop);
    if (titles.isEmpty() || titles.size() != sentences.size() || titles.size() != glyphs.size())
        return ::testing::AssertionFailure() << titles.size() << " titles, " << sentences.size() << " sentences and "
                                             << glyphs.size() << " glyphs";
    const auto inGrab = [&](const QWidget* widget, QRect rect) {
        return QRect(widget->mapTo(window, rect.topLeft()), rect.size());
    };
    QStringList faults;
    const double callout = body.pointSizeF() * 12.0 / 13.0;
    QList<int> gaps;
    for (int row = 0; row < titles.size(); ++row) {
        QLabel* title = titles[row];
        QLabel* sentence = sentences[row];
        const QString named = title->text() + QStringLiteral(": ");
        for (const QLabel* label : {title, sentence})
            if (std::abs(label->font().pointSizeF() - callout) > 0.01)
                faults << named + QStringLiteral("a text at %1 pt, not the callout's %2").arg(label->font().pointSizeF()).arg(callout);
        const QFontMetrics metrics(title->font());
        const QRect firstLine(0, 0, title->width(), metrics.height());
        const std::optional<int> titleBase = baselineIn(grab, inGrab(title, firstLine));
        const std::optional<int> sentenceBase =
            baselineIn(grab, inGrab(sentence, QRect(0, 0, sentence->width(), metrics.height())));
        if (!titleBase) faults << named + QStringLiteral("the title is not drawn");
        // A sentence of letters has the baseline its ink shows; "—" alone inks only the middle of its line.
        const bool lettered = std::any_of(sentence->text().cbegin(), sentence->text().cend(),
                                          [](QChar c) { return c.isLetterOrNumber(); });
        if (lettered && titleBase && sentenceBase && std::abs(*titleBase - *sentenceBase) > 1)
            faults << named + QStringLiteral("baselines %1 and %2").arg(*titleBase).arg(*sentenceBase);
        const std::optional<double> glyphMiddle = inkMiddle(grab, inGrab(glyphs[row], glyphs[row]->rect()));
        if (titleBase && glyphMiddle &&
            std::abs(*glyphMiddle - (*titleBase - QFontMetricsF(title->font()).capHeight() / 2)) > 2)
            faults << named + QStringLiteral("the glyph's middle at %1 against the capitals' %2")
                                  .arg(*glyphMiddle)
                                  .arg(*titleBase - QFontMetricsF(title->font()).capHeight() / 2);
        if (sentence->geometry().right() != list->rect().right())
            faults << named + QStringLiteral("the sentence ends at %1 of %2").arg(sentence->geometry().right()).arg(list->rect().right());
        if (sentence->x() != sentences.first()->x() || title->x() != titles.first()->x())
            faults << named + QStringLiteral("out of its column");
        if (!sentence->text().isEmpty() && sentence->height() != sentence->heightForWidth(sentence->width()))
            faults << named + QStringLiteral("the sentence is %1 high for %2 of text")
                                  .arg(sentence->height())
                                  .arg(sentence->heightForWidth(sentence->width()));
        if (row + 1 < titles.size()) {
            int bottom = std::max(sentence->geometry().bottom(), glyphs[row]->geometry().bottom());
            for (const QWidget* button : list->findChildren<QAbstractButton*>())
                if (button->isVisible() && button->y() >= sentence->y() && button->y() < titles[row + 1]->y())
                    bottom = std::max(bottom, button->geometry().bottom());
            gaps.append(std::min(titles[row + 1]->y(), glyphs[row + 1]->y()) - bottom);
        }
    }
    if (!gaps.isEmpty() && *std::max_element(gaps.cbegin(), gaps.cend()) - *std::min_element(gaps.cbegin(), gaps.cend()) > 1)
        faults << QStringLiteral("gaps under the rows: %1")
                      .arg([&] {
                          QStringList words;
                          for (int gap : gaps) words << QString::number(gap);
                          return words.join(u' ');
                      }());
    if (faults.isEmpty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << faults.join(u'\n').toStdString();
}

// The colour a verdict's glyph is drawn in: "green", "orange" or "red" by the hue of its most saturated
// pixels; empty when it draws none.
QString glyphColourIn(const QImage& grab, const QRect& box) {
    const QRect inside = box & grab.rect();
    double hue = 0;
    int count = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor colour = grab.pixelColor(x, y);
            if (colour.hsvSaturation() < 150 || colour.value() < 120) continue;
            hue += colour.hsvHue();
            ++count;
        }
    if (count == 0) return {};
    const double mean = hue / count;
    if (mean >= 80 && mean <= 160) return QStringLiteral("green");
    if (mean >= 18 && mean < 60) return QStringLiteral("orange");
    return QStringLiteral("red");
}

// Every place and size the add sheet takes on the screen once it shows, as the person sees it, with the rows
// of its checklist drawn at each (none while the checklist is hidden).
class SheetFrames : public QObject {
public:
    struct Frame {
        QRect place;
        int rows = 0;
        bool operator==(const Frame&) const = default;
    };
    SheetFrames() { qApp->installEventFilter(this); }
    ~SheetFrames() override { qApp->removeEventFilter(this); }
    QList<Frame> taken;
    QString said() const {
        QStringList sizes;
        for (const Frame& frame : taken)
            sizes << QStringLiteral("%1,%2 %3x%4 %5 rows")
                         .arg(frame.place.x())
                         .arg(frame.place.y())
                         .arg(frame.place.width())
                         .arg(frame.place.height())
                         .arg(frame.rows);
        return sizes.join(QStringLiteral(" | "));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* sheet = qobject_cast<AddMachineSheet*>(watched);
        if (!sheet || !sheet->isVisible()) return false;
        const QEvent::Type type = event->type();
        // Placed and drawn once before it counts: a window is shown before it finds its place.
        if (type == QEvent::Paint) m_drawn = true;
        if (!m_drawn || (type != QEvent::Paint && type != QEvent::Resize && type != QEvent::Move)) return false;
        int rows = 0;
        if (sheet->checklist()->isVisible())
            for (const QWidget* child : sheet->checklist()->findChildren<QWidget*>())
                if (child->isVisible() &&
                    (child->objectName() == u"checklistGlyph" || child->objectName() == u"checklistSpinner"))
                    ++rows;
        const Frame frame{QRect(sheet->mapToGlobal(QPoint(0, 0)), sheet->size()), rows};
        if (taken.isEmpty() || taken.last() != frame) taken.append(frame);
        return false;
    }

private:
    bool m_drawn = false;
};

class RemoteComputersWalk : public RemoteWalk {
protected:
    // A narrow link to the other computer, where a walk makes one; kept past the walk's end, as the program's
    // masters end with sshd, over the link.
    std::unique_ptr<ShapedLink> link;

    bool connected() {
        const bool is = waitFor([this] { return stateLine().startsWith(QStringLiteral("Connected")); }, 90s);
        if (!is) ADD_FAILURE() << "the row reads " << stateLine().toStdString();
        return is;
    }
    // Wheels the detail's column until the widget shows whole, as a person scrolls to it.
    bool scrollTo(QWidget* widget) {
        const QPointer<MachineDetailView> detail = page()->detail();
        QWidget* viewport = detail->viewport();
        for (int step = 0; step < 40; ++step) {
            const QRect at(widget->mapTo(viewport, QPoint(0, 0)), widget->size());
            if (viewport->rect().contains(at)) return true;
            person.click(viewport->mapToGlobal(viewport->rect().center()), at.top() < 0 ? 4 : 5);
        }
        ADD_FAILURE() << "the column did not scroll to the widget";
        return false;
    }
    // A row of the page's list in the settings window's pixels.
    QRect pageRow(int row) const {
        QListView* list = page()->list();
        const QRect drawn = list->visualRect(list->model()->index(row, 0));
        return QRect(list->viewport()->mapTo(settings(), drawn.topLeft()), drawn.size());
    }

    // The folder's header in the main window's session list as its delegate draws it, in the window's pixels:
    // the computer's name, its icon's box and the line; none while the folder is not listed.
    struct DrawnHeader {
        QString machine;
        QRect icon;
        QRect line;
    };
    std::optional<DrawnHeader> folderHeader(const QString& folder) const {
        auto* view = sessionList();
        auto* model = view ? qobject_cast<SessionListModel*>(view->model()) : nullptr;
        auto* delegate = view ? qobject_cast<SessionListDelegate*>(view->itemDelegate()) : nullptr;
        if (!model || !delegate) return std::nullopt;
        const auto inWindowPixels = [&](const QRectF& rect) {
            return inWindow(QRect(view->viewport()->mapToGlobal(rect.toAlignedRect().topLeft()),
                                  rect.toAlignedRect().size()));
        };
        for (int row = 0; row < model->rowCount(); ++row) {
            const SessionListItem* item = model->item(row);
            const QModelIndex index = model->index(row, 0);
            if (!item || item->kind != SessionListItem::Kind::groupHeader || index.data().toString() != folder)
                continue;
            const QRect line = view->visualRect(index);
            const SessionListDelegate::Header header = delegate->header(line, *item, view->font());
            // The name is drawn isolated from the title's direction; the marks are not words.
            QString machine = header.machine ? header.machine->text : QString();
            machine.remove(QChar(0x2068)).remove(QChar(0x2069));
            return DrawnHeader{.machine = machine,
                               .icon = header.machineIcon ? inWindowPixels(*header.machineIcon) : QRect(),
                               .line = inWindowPixels(line)};
        }
        return std::nullopt;
    }
    // The ink of the folder header's computer icon as the main window shows it now; a grab kept as `name`.
    double headerIconInk(const QString& folder, const QString& name) {
        const std::optional<DrawnHeader> header = folderHeader(folder);
        if (!header || header->icon.isEmpty()) {
            ADD_FAILURE() << "the header of " << folder.toStdString() << " draws no computer";
            return 0;
        }
        const QImage grab = look(name);
        return inkIn(grab, header->icon, grab.pixel(header->line.right() - 2, header->line.top() + 2));
    }

    // The add sheet's reachability row as drawn: its glyph's colour and its sentence.
    struct ReachableRow {
        QString colour;
        QString sentence;
    };
    ReachableRow reachableRow(AddMachineSheet* sheet, const QString& grabName) {
        if (!sheet) return {};
        MachineChecklist* list = sheet->checklist();
        QLabel* title = nullptr;
        for (QLabel* label : list->findChildren<QLabel*>())
            if (label->isVisible() && label->text() == u"Reachable") title = label;
        if (!title) return {};
        QLabel* sentence = nullptr;
        QWidget* glyph = nullptr;
        for (QLabel* label : list->findChildren<QLabel*>()) {
            if (!label->isVisible() || std::abs(label->y() - title->y()) > title->height()) continue;
            if (label->wordWrap()) sentence = label;
            if (label->objectName() == u"checklistGlyph") glyph = label;
        }
        // Taken before the grab, which turns the event loop: the rows may be laid out anew meanwhile.
        const QRect glyphBox = glyph ? QRect(glyph->mapTo(sheet, QPoint(0, 0)), glyph->size()) : QRect();
        const QString words = sentence ? sentence->text() : QString();
        const QImage grab = look(grabName, sheet);
        return {glyphBox.isEmpty() ? QString() : glyphColourIn(grab, glyphBox), words};
    }
    // The visible lines of the sign-in sheet's terminal, joined.
    static QString signInScreen(SignInSheet* sheet) {
        QStringList lines;
        if (sheet && sheet->model() && sheet->model()->terminalView())
            for (const CorvaneTerminalView::VisibleLine& line : sheet->model()->terminalView()->visibleLines())
                lines.append(line.text);
        return lines.join(u'\n');
    }
    // The sign-in sheet's Cancel button (the keyboard is the terminal's, where Escape goes to ssh).
    static QWidget* cancelOf(SignInSheet* sheet) {
        if (!sheet) return nullptr;
        for (QPushButton* button : sheet->findChildren<QPushButton*>())
            if (button->isVisible() && button->text() == u"Cancel") return button;
        return sheet;
    }
    // The checklist's Sign In… button, once ssh's refusal has put it there; none after a minute.
    QAbstractButton* signInButton(AddMachineSheet* shown) {
        const QPointer<AddMachineSheet> sheet(shown);
        const auto button = [sheet] {
            return sheet ? sheet->checklist()->findChild<QAbstractButton*>(QStringLiteral("checklistSignIn")) : nullptr;
        };
        waitFor([&] { return button() != nullptr; }, 60s);
        return button();
    }
    // Sign In… pressed, its sheet once it shows; none when it does not.
    SignInSheet* openSignIn(AddMachineSheet* shown) {
        const QPointer<AddMachineSheet> sheet(shown);
        QAbstractButton* button = signInButton(sheet);
        if (!button) return nullptr;
        person.click(button);
        if (!waitFor([&] { return sheet && sheet->signInSheet() && sheet->signInSheet()->isVisible(); }, 30s))
            return nullptr;
        return sheet->signInSheet();
    }
    AddMachineSheet* openAddSheet() {
        if (!openTab() || page()->emptyState()->buttons().size() != 1) return nullptr;
        person.click(page()->emptyState()->buttons().first());
        if (!waitFor([this] { return page()->addSheet() && page()->addSheet()->isVisible(); })) return nullptr;
        return page()->addSheet();
    }

    // The add sheet opened with this computer's address typed in, which tests it at once.
    AddMachineSheet* addSheetTestingThisComputer() {
        const QPointer<AddMachineSheet> sheet = openAddSheet();
        if (!sheet) return nullptr;
        person.click(sheet->destinationField()->lineEdit());
        person.type(LocalSshd::host() + u'\n');
        return sheet;
    }
    // Sign In… from `sheet` cannot mend what ssh refuses: its terminal shows `said`, its status that ssh
    // ended, and Cancel takes it away.
    void signInEndsSaying(AddMachineSheet* shown, const QString& said, const QString& grabName) {
        const QPointer<AddMachineSheet> sheet(shown);
        const QPointer<SignInSheet> signIn = openSignIn(sheet);
        ASSERT_TRUE(signIn);
        EXPECT_TRUE(waitFor([&] { return signInScreen(signIn).contains(said); }, 30s))
            << signInScreen(signIn).toStdString();
        EXPECT_TRUE(waitFor([&] { return showing(QStringLiteral("ssh ended without signing in. What it said is above.")); },
                            30s))
            << labelsIn(signIn).toStdString();
        look(grabName, signIn);
        person.click(cancelOf(signIn));
        ASSERT_TRUE(waitFor([&] { return sheet && sheet->signInSheet() == nullptr; }));
    }
    // Test passes once signed in: the reachability row says as whom in green, and Add adds the computer.
    void addsOnceSignedIn(AddMachineSheet* shown, const QString& grabName) {
        const QPointer<AddMachineSheet> sheet(shown);
        ASSERT_TRUE(waitFor([&] { return sheet && sheet->defaultButton()->text() == u"Add" && sheet->defaultButton()->isEnabled(); },
                            90s))
            << labelsIn(sheet).toStdString();
        EXPECT_EQ(sheet->signInSheet(), nullptr) << "the sign-in sheet goes once signed in";
        const ReachableRow signedIn = reachableRow(sheet, grabName);
        EXPECT_TRUE(signedIn.sentence.startsWith(QStringLiteral("Signed in as "))) << signedIn.sentence.toStdString();
        EXPECT_EQ(signedIn.colour, QStringLiteral("green"));
        person.click(sheet->defaultButton());
        ASSERT_TRUE(waitFor([this] { return page()->addSheet() == nullptr; }, 30s));
        EXPECT_TRUE(connected());
    }

    // The fingerprint of the host key the computer shows, as ssh writes it.
    QString shownFingerprint() {
        QProcess keygen;
        keygen.start(QStringLiteral("/usr/bin/ssh-keygen"),
                     {QStringLiteral("-l"), QStringLiteral("-f"), sshd().folder() + QStringLiteral("/host_key.pub")});
        keygen.waitForFinished();
        return QString::fromUtf8(keygen.readAllStandardOutput()).section(u' ', 1, 1);
    }
    // ssh may ask the person about a key it has not met, as its settings let it unless told otherwise; the
    // keys it knows stay.
    bool asksAboutNewHostKeys() {
        QFile config(sshd().clientConfig());
        if (!config.open(QIODevice::ReadOnly)) return false;
        QByteArray text = config.readAll();
        config.close();
        if (!text.contains("StrictHostKeyChecking yes")) return false;
        text.replace("StrictHostKeyChecking yes", "StrictHostKeyChecking ask");
        return config.open(QIODevice::WriteOnly | QIODevice::Truncate) && config.write(text) == text.size();
    }

    static QString listed() {
        QStringList lines;
        for (const ListLine& line : listLines()) lines.append(line.text);
        return lines.join(u'|');
    }
    // A conversation in the folder there, which an earlier look at the computer indexed.
    void sessionThere(const QString& folder, const QString& words) {
        const QString path = sshd().home() + u'/' + folder;
        folderThere(folder);
        const QString transcripts = folderThere(
            QStringLiteral(".claude/projects/") +
            QString(path).replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QStringLiteral("-")));
        QFile file(transcripts + QStringLiteral("/b3000000-0000-4000-8000-000000000001.jsonl"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // An hour ago, so that the folder is among the recent ones.
        const QString when =
            QDateTime::currentDateTimeUtc().addSecs(-3600).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
        file.write(QStringLiteral("{\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":\"%1\"},"
                                  "\"timestamp\":\"%3\",\"cwd\":\"%2\","
                                  "\"sessionId\":\"b3000000-0000-4000-8000-000000000001\"}\n"
                                  "{\"type\":\"assistant\",\"message\":{\"role\":\"assistant\",\"content\":"
                                  "[{\"type\":\"text\",\"text\":\"Cut a wedge and bind it.\"}]},"
                                  "\"timestamp\":\"%3\",\"cwd\":\"%2\","
                                  "\"sessionId\":\"b3000000-0000-4000-8000-000000000001\"}\n")
                       .arg(words, path, when)
                       .toUtf8());
    }
};

TEST_F(RemoteComputersWalk, TheTabOffersAddingAComputerWhenThereIsNone) {
    makeHome(WalkHome::Agents::both);
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(openTab());
    EmptyStatePanel* empty = page()->emptyState();
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->title()->text(), QStringLiteral("No remote computers"));
    EXPECT_FALSE(page()->removeButton()->isEnabled());
    look(QStringLiteral("remote-computers-empty"), settings());

    ASSERT_EQ(empty->buttons().size(), 1);
    person.click(empty->buttons().first());
    ASSERT_TRUE(waitFor([this] { return page()->addSheet() && page()->addSheet()->isVisible(); }));
    look(QStringLiteral("remote-computers-add-sheet"), page()->addSheet());
    person.press(QStringLiteral("Escape"));
    EXPECT_TRUE(waitFor([this] { return page()->addSheet() == nullptr && page()->model().adding() == nullptr; }));
}

TEST_F(RemoteComputersWalk, AnotherComputerIsAddedThroughTheSheetAndConnects) {
    makeHome(WalkHome::Agents::both);
    computersMachineId = otherMachineId;
    ASSERT_TRUE(makeComputer());
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(openTab());
    ASSERT_EQ(page()->emptyState()->buttons().size(), 1);
    auto frames = std::make_unique<SheetFrames>();
    person.click(page()->emptyState()->buttons().first());
    ASSERT_TRUE(waitFor([this] { return page()->addSheet() && page()->addSheet()->isVisible(); }));
    const QPointer<AddMachineSheet> sheet = page()->addSheet();

    // Return tests the alias; the checklist fills as the check goes, and Add comes once it may be added. The
    // sheet stays where it is and only grows as lines come: it never falls back to lay them out again.
    person.click(sheet->destinationField()->lineEdit());
    person.type(LocalSshd::host());
    ASSERT_TRUE(waitFor([&] { return sheet && sheet->defaultButton()->isEnabled(); }));
    look(QStringLiteral("remote-computers-typed"), sheet);
    // Shown and typed in, the sheet has kept one place and size.
    EXPECT_EQ(frames->taken.size(), 1) << frames->said().toStdString();
    frames->taken = {frames->taken.value(0)};
    person.press(QStringLiteral("Return"));
    ASSERT_TRUE(waitFor([&] { return sheet && sheet->defaultButton()->text() == u"Add" && sheet->defaultButton()->isEnabled(); },
                        90s))
        << labelsIn(sheet).toStdString();
    // Every frame holds the whole checklist: it never grows row by row.
    bool steady = true;
    for (qsizetype i = 1; i < frames->taken.size(); ++i)
        steady = steady && frames->taken[i].place.topLeft() == frames->taken[0].place.topLeft() &&
                 frames->taken[i].place.height() >= frames->taken[i - 1].place.height() &&
                 (frames->taken[i].rows == 0 || frames->taken[i].rows == int(MachineCheck::allCases.size()));
    EXPECT_TRUE(steady) << frames->said().toStdString();
    frames.reset();
    const QString checked = labelsIn(sheet->checklist());
    for (const char* line : {"Claude Code", "Codex", "tmux"})
        EXPECT_TRUE(checked.contains(QLatin1String(line))) << line << " in\n" << checked.toStdString();
    const QImage checkedGrab = look(QStringLiteral("remote-computers-checked"), sheet);
    EXPECT_TRUE(dividersLook(checkedGrab, sheet));
    EXPECT_TRUE(checklistLooks(checkedGrab, sheet, sheet->checklist(), sheet->font()));
    const QRect below = sheet->checklist()->geometry();
    EXPECT_LT(below.bottom(), sheet->defaultButton()->y()) << "the checklist reaches under the buttons";
    const QString name = sheet->nameField()->text().isEmpty() ? sheet->nameField()->placeholderText()
                                                               : sheet->nameField()->text();
    ASSERT_FALSE(name.isEmpty());

    // Every state line the row shows, from its first.
    QStringList shown;
    MachineListModel& list = page()->listModel();
    const auto note = [&] {
        if (list.rowCount() > 0 && (shown.isEmpty() || shown.last() != stateLine())) shown.append(stateLine());
    };
    QObject::connect(&list, &QAbstractItemModel::rowsInserted, page(), note);
    QObject::connect(&list, &QAbstractItemModel::dataChanged, page(), note);
    person.press(QStringLiteral("Return"));
    ASSERT_TRUE(waitFor([this] { return page()->addSheet() == nullptr; }, 30s)) << "Add closes the sheet";
    ASSERT_TRUE(waitFor([&] { return list.rowCount() == 1; }));
    ASSERT_TRUE(connected());
    EXPECT_EQ(list.data(list.index(0)).toString(), name);
    EXPECT_EQ(shown.value(0), QStringLiteral("Connecting\u2026")) << shown.join(u'|').toStdString();
    EXPECT_TRUE(stateLine().contains(
        QRegularExpression(QStringLiteral("^Connected \u00B7 Claude Code \\S.* \u00B7 Codex \\S"))))
        << stateLine().toStdString();
    EXPECT_EQ(home().query(QStringLiteral("SELECT name FROM machines")), name);
    // The pane shows the computer just added, not "No computer selected".
    EXPECT_TRUE(waitFor([this] { return page()->detail() && page()->detail()->isVisible(); }))
        << labelsIn(page()).toStdString();
    EXPECT_FALSE(page()->emptyState()->isVisible());
    if (page()->detail()) {
        EXPECT_EQ(page()->detail()->nameField()->text(), name);
    }
    look(QStringLiteral("remote-computers-added"), settings());

    // The main window's list offers it to filter by.
    ASSERT_TRUE(waitFor([] { return named(QStringLiteral("Where sessions run")) != nullptr; }, 30s));
    auto* filter = qobject_cast<QToolButton*>(named(QStringLiteral("Where sessions run")));
    ASSERT_TRUE(filter && filter->menu());
    QStringList offered;
    for (const QAction* action : filter->menu()->actions()) offered.append(action->text());
    EXPECT_TRUE(offered.contains(name)) << offered.join(u'|').toStdString();
}

TEST_F(RemoteComputersWalk, SigningInAnswersSshsQuestionAboutANewHostKey) {
    makeHome(WalkHome::Agents::both);
    ASSERT_TRUE(makeComputer());
    ASSERT_TRUE(forgetHostKey());
    ASSERT_TRUE(addedInAnEarlierRun());
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(openTab());
    ASSERT_TRUE(waitFor([this] { return page()->listModel().rowCount() == 1; }, 30s));
    ASSERT_TRUE(waitFor([this] { return stateLine().startsWith(QStringLiteral("Needs you to sign in")); }, 90s))
        << stateLine().toStdString();
    // Not ssh's bare refusal: what the person is asked, and where.
    EXPECT_EQ(stateLine(), QStringLiteral("Needs you to sign in: ssh has not met it before, and Sign In asks you "
                                          "to accept its host key by its fingerprint"));
    const QPointer<MachineDetailView> detail = page()->detail();
    ASSERT_TRUE(waitFor([&] { return detail && detail->signInButton()->isVisible(); }));
    EXPECT_EQ(detail->stateLine()->text(), stateLine());
    EXPECT_FALSE(detail->hostKeyBox()->isVisible());
    look(QStringLiteral("remote-computers-needs-sign-in"), settings());

    person.click(detail->signInButton());
    ASSERT_TRUE(waitFor([&] {
        return detail->signInSheet() && detail->signInSheet()->isVisible() && detail->signInSheet()->model() &&
               detail->signInSheet()->model()->terminalView();
    }, 30s));
    const QPointer<SignInSheet> sheet = detail->signInSheet();
    QList<SignInModel::State::Kind> states;
    QObject::connect(sheet->model(), &SignInModel::stateChanged, sheet,
                     [&states, model = sheet->model()] { states.append(model->state().kind); });
    const QPointer<CorvaneTerminalView> terminal = sheet->model()->terminalView();
    const auto asked = [terminal] {
        if (!terminal) return false;
        for (const CorvaneTerminalView::VisibleLine& line : terminal->visibleLines())
            if (line.text.contains(QStringLiteral("continue connecting"))) return true;
        return false;
    };
    ASSERT_TRUE(waitFor(asked, 30s)) << "ssh asks about the host key in the sheet's terminal";
    const QString question = [terminal] {
        QStringList lines;
        for (const CorvaneTerminalView::VisibleLine& line : terminal->visibleLines()) lines.append(line.text);
        return lines.join(u'\n');
    }();
    EXPECT_TRUE(question.contains(QStringLiteral("key fingerprint is ") + shownFingerprint())) << question.toStdString();
    // While ssh waits for the answer, the status turns a small spinner beside "Waiting for ssh…".
    ASSERT_TRUE(waitFor([] { return showing(QStringLiteral("Waiting for ssh\u2026")) != nullptr; }))
        << labelsIn(sheet).toStdString();
    const QImage waiting = look(QStringLiteral("remote-computers-host-key-question"), sheet);
    pause(400ms);
    EXPECT_TRUE(spinnersLook(waiting, look(QStringLiteral("remote-computers-host-key-question-later"), sheet),
                             spinnerBoxes(sheet)));
    person.click(terminal);
    person.type(QStringLiteral("yes\n"));
    ASSERT_TRUE(waitFor([&] { return detail && detail->signInSheet() == nullptr; }, 60s)) << "the sheet goes once signed in";
    EXPECT_TRUE(states.contains(SignInModel::State::Kind::signedIn));
    ASSERT_TRUE(connected());
    ASSERT_TRUE(waitFor([&] { return detail && detail->checklistSection()->isVisible(); }, 30s));
    const QString checklist = labelsIn(detail->checklist());
    for (const char* line : {"Claude Code", "Codex", "tmux"})
        EXPECT_TRUE(checklist.contains(QLatin1String(line))) << line << " in\n" << checklist.toStdString();
    look(QStringLiteral("remote-computers-signed-in"), settings());
    ASSERT_TRUE(scrollTo(detail->checklist()));
    EXPECT_TRUE(checklistLooks(look(QStringLiteral("remote-computers-checklist"), settings()), settings(),
                               detail->checklist(), detail->font()));
}

TEST_F(RemoteComputersWalk, AKeyTheComputerRefusesAsksToSignInUntilItIsTaken) {
    makeHome(WalkHome::Agents::both);
    computersMachineId = otherMachineId;
    ASSERT_TRUE(makeComputer());
    ASSERT_TRUE(refuseKey());
    ASSERT_TRUE(startProgram());
    const QPointer<AddMachineSheet> sheet = addSheetTestingThisComputer();
    ASSERT_TRUE(sheet);

    // ssh's refusal shows on the reachability row as a note with Sign In…, and Add does not come.
    ASSERT_TRUE(signInButton(sheet)) << labelsIn(sheet).toStdString();
    const ReachableRow refused = reachableRow(sheet, QStringLiteral("add-key-refused"));
    EXPECT_TRUE(refused.sentence.contains(QStringLiteral("Permission denied"))) << refused.sentence.toStdString();
    EXPECT_EQ(refused.colour, QStringLiteral("orange"));
    EXPECT_EQ(sheet->defaultButton()->text(), QStringLiteral("Test"));
    // The rows waiting for the sign-in show small turning spinners.
    QList<QRect> waiting;
    for (QWidget* spinner : sheet->checklist()->findChildren<QWidget*>(QStringLiteral("checklistSpinner")))
        if (spinner->isVisible())
            waiting.append(QRect(spinner->mapTo(sheet->window(), QPoint(0, 0)), spinner->size()));
    EXPECT_EQ(waiting.size(), qsizetype(MachineCheck::allCases.size()) - 1);
    const QImage waitingGrab = look(QStringLiteral("add-key-refused-waiting"), sheet);
    pause(400ms);
    EXPECT_TRUE(
        spinnersLook(waitingGrab, look(QStringLiteral("add-key-refused-waiting-later"), sheet), waiting));

    // Signing in cannot mend it: the sheet's terminal shows what ssh said, and the status says it ended.
    ASSERT_NO_FATAL_FAILURE(
        signInEndsSaying(sheet, QStringLiteral("Permission denied"), QStringLiteral("add-key-refused-sign-in")));

    // The key taken there, Test passes and the computer is added.
    ASSERT_TRUE(takeKey());
    person.click(sheet->destinationField()->lineEdit());
    person.press(QStringLiteral("Return"));
    addsOnceSignedIn(sheet, QStringLiteral("add-key-taken"));
}

TEST_F(RemoteComputersWalk, AChangedHostKeyIsShownAndSigningInAfterForgettingItAddsTheComputer) {
    makeHome(WalkHome::Agents::both);
    computersMachineId = otherMachineId;
    ASSERT_TRUE(makeComputer());
    ASSERT_TRUE(changeHostKey());
    ASSERT_TRUE(startProgram());
    const QPointer<AddMachineSheet> sheet = addSheetTestingThisComputer();
    ASSERT_TRUE(sheet);

    // The reachability row says the key changed, which may be an attack, with the key shown and where the old
    // one is; signing in cannot mend that, and is not offered.
    ASSERT_TRUE(waitFor([&] { return labelsIn(sheet).contains(QStringLiteral("Its host key has changed")); }, 60s))
        << labelsIn(sheet).toStdString();
    const ReachableRow changed = reachableRow(sheet, QStringLiteral("add-host-key-changed"));
    EXPECT_EQ(changed.sentence,
              QStringLiteral("Its host key has changed, which may be an attack: the key it showed, ED25519 %1, is not "
                             "the one ssh keeps for it in %2, line 1.")
                  .arg(shownFingerprint(), sshd().folder() + QStringLiteral("/known_hosts")));
    EXPECT_EQ(changed.colour, QStringLiteral("red"));
    EXPECT_FALSE(sheet->checklist()->findChild<QAbstractButton*>(QStringLiteral("checklistSignIn")));

    // The old key forgotten, Test asks again; ssh's question answered, the check goes on to Add.
    ASSERT_TRUE(forgetChangedHostKey());
    person.click(sheet->destinationField()->lineEdit());
    person.press(QStringLiteral("Return"));
    const QPointer<SignInSheet> signIn = openSignIn(sheet);
    ASSERT_TRUE(signIn) << labelsIn(sheet).toStdString();
    ASSERT_TRUE(waitFor([&] { return signInScreen(signIn).contains(QStringLiteral("continue connecting")); }, 30s))
        << signInScreen(signIn).toStdString();
    person.click(signIn->model()->terminalView());
    person.type(QStringLiteral("yes\n"));
    addsOnceSignedIn(sheet, QStringLiteral("add-host-key-signed-in"));
}

TEST_F(RemoteComputersWalk, AnAddedComputersChangedHostKeyIsForgottenOnlyAtThePersonsWord) {
    makeHome(WalkHome::Agents::both);
    ASSERT_TRUE(makeComputer());
    ASSERT_TRUE(addedInAnEarlierRun());
    ASSERT_TRUE(changeHostKey());
    ASSERT_TRUE(asksAboutNewHostKeys());
    const QString knownHosts = sshd().folder() + QStringLiteral("/known_hosts");
    const QByteArray oldKey = [&] {
        QFile file(knownHosts);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(openTab());
    ASSERT_TRUE(waitFor([this] { return page()->listModel().rowCount() == 1; }, 30s));

    // The list's row says so in words it draws whole, and its tooltip and the pane say it may be an attack;
    // the pane says where the old key is and shows the new one.
    const QString changed = QStringLiteral("Needs you: host key changed");
    ASSERT_TRUE(waitFor([&] { return stateLine() == changed; }, 90s)) << stateLine().toStdString();
    {
        QListView* rows = page()->list();
        auto* drawing = qobject_cast<MachineListDelegate*>(rows->itemDelegate());
        ASSERT_TRUE(drawing);
        QStyleOptionViewItem option;
        option.initFrom(rows->viewport());
        option.rect = rows->visualRect(page()->listModel().index(0));
        option.font = rows->font();
        EXPECT_EQ(drawing->drawnTexts(option, page()->listModel().index(0)).second, changed);
        EXPECT_TRUE(page()
                        ->listModel()
                        .data(page()->listModel().index(0), Qt::ToolTipRole)
                        .toString()
                        .contains(QStringLiteral("possible attack, host key changed")));
    }
    look(QStringLiteral("remote-computers-host-key-row"), settings());
    const QPointer<MachineDetailView> detail = page()->detail();
    ASSERT_TRUE(waitFor([&] { return detail && detail->hostKeyBox()->isVisible(); }));
    EXPECT_EQ(detail->stateLine()->text(), QStringLiteral("Needs you: possible attack, host key changed"));
    EXPECT_TRUE(detail->hostKeyText()->text().contains(QStringLiteral("Someone may be between this computer and ")))
        << detail->hostKeyText()->text().toStdString();
    EXPECT_TRUE(detail->hostKeyText()->text().contains(knownHosts + QStringLiteral(", line 1.")))
        << detail->hostKeyText()->text().toStdString();
    EXPECT_EQ(detail->shownHostKey()->text(), QStringLiteral("The key it shows: ED25519 ") + shownFingerprint());
    EXPECT_FALSE(detail->signInButton()->isVisible()) << "signing in cannot mend a changed key";
    ASSERT_TRUE(detail->forgetHostKeyButton()->isVisible());
    const QImage pane = look(QStringLiteral("remote-computers-host-key-changed"), settings());
    EXPECT_FALSE(pane.isNull());

    // Asked first, with the key again; Cancel forgets nothing.
    person.click(detail->forgetHostKeyButton());
    ASSERT_TRUE(waitFor([&] { return detail && detail->forgetHostKeyQuestion() && detail->forgetHostKeyQuestion()->isVisible(); }));
    const QPointer<ForgetHostKeyQuestion> question = detail->forgetHostKeyQuestion();
    EXPECT_EQ(question->fingerprint()->text(), QStringLiteral("The key it shows: ED25519 ") + shownFingerprint());
    EXPECT_TRUE(question->message()->text().contains(knownHosts)) << question->message()->text().toStdString();
    look(QStringLiteral("remote-computers-forget-host-key"), question);
    person.press(QStringLiteral("Return"));
    ASSERT_TRUE(waitFor([&] { return detail && detail->forgetHostKeyQuestion() == nullptr; }))
        << "Return chooses Cancel, which has the keyboard";
    EXPECT_EQ([&] {
        QFile file(knownHosts);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }(), oldKey);
    EXPECT_EQ(stateLine(), changed);

    // Confirmed: ssh forgets the old key, and the computer asks to sign in about the new one.
    person.click(detail->forgetHostKeyButton());
    ASSERT_TRUE(waitFor([&] { return detail && detail->forgetHostKeyQuestion() && detail->forgetHostKeyQuestion()->isVisible(); }));
    person.click(detail->forgetHostKeyQuestion()->confirmButton());
    ASSERT_TRUE(waitFor([this] { return stateLine().startsWith(QStringLiteral("Needs you to sign in: ssh has not met it"));
                        }, 90s))
        << stateLine().toStdString();
    EXPECT_TRUE(QFile::exists(knownHosts + QStringLiteral(".old")));
    EXPECT_FALSE(detail->hostKeyBox()->isVisible());
    // The button shows in the turn that rewords the pane around it, and is placed only when the layouts run next.
    ASSERT_TRUE(waitForSteady(detail->signInButton()));
    person.click(detail->signInButton());
    ASSERT_TRUE(waitFor([&] {
        return detail->signInSheet() && detail->signInSheet()->isVisible() && detail->signInSheet()->model() &&
               detail->signInSheet()->model()->terminalView();
    }, 30s));
    const QPointer<SignInSheet> sheet = detail->signInSheet();
    ASSERT_TRUE(waitFor([&] { return signInScreen(sheet).contains(QStringLiteral("continue connecting")); }, 30s))
        << signInScreen(sheet).toStdString();
    EXPECT_TRUE(signInScreen(sheet).contains(shownFingerprint())) << signInScreen(sheet).toStdString();
    person.click(sheet->model()->terminalView());
    person.type(QStringLiteral("yes\n"));
    ASSERT_TRUE(waitFor([&] { return detail && detail->signInSheet() == nullptr; }, 60s)) << "the sheet goes once signed in";
    ASSERT_TRUE(connected());
}

TEST_F(RemoteComputersWalk, RenameDisconnectAndRemoveAComputerAnEarlierRunAdded) {
    makeHome(WalkHome::Agents::both);
    ASSERT_TRUE(makeComputer());
    const QString session = QStringLiteral("Graft the quince onto the old pear");
    ASSERT_NO_FATAL_FAILURE(sessionThere(QStringLiteral("work/pears"), session));
    ASSERT_TRUE(addedInAnEarlierRun());
    ASSERT_TRUE(startProgram());
    const QString folder = QStringLiteral("pears");
    ASSERT_TRUE(waitFor([&] {
        const auto header = folderHeader(folder);
        return header && header->machine == remoteComputerName;
    }, 90s)) << "the folder there is listed under the computer's name: " << listed().toStdString() << " header: "
             << (folderHeader(folder) ? folderHeader(folder)->machine.toStdString() : std::string("none"));
    ASSERT_TRUE(openTab());
    MachineListModel& list = page()->listModel();
    ASSERT_TRUE(waitFor([&] { return list.rowCount() == 1; }, 30s));
    ASSERT_TRUE(connected());
    look(QStringLiteral("remote-computers-listed"), settings());
    const double plain = headerIconInk(folder, QStringLiteral("main-window-connected"));

    // A new name with Return shows in the row, the store and the main window's header.
    const QPointer<MachineDetailView> detail = page()->detail();
    ASSERT_NE(detail, nullptr);
    person.click(detail->nameField());
    person.press(QStringLiteral("ctrl+a"));
    person.type(QStringLiteral("Quince Box\n"));
    EXPECT_TRUE(waitFor([&] { return list.data(list.index(0)).toString() == u"Quince Box"; }, 30s));
    EXPECT_TRUE(waitFor([this] { return home().query(QStringLiteral("SELECT name FROM machines")) == u"Quince Box"; }));
    EXPECT_TRUE(waitFor([&] {
        const auto header = folderHeader(folder);
        return header && header->machine == u"Quince Box";
    }));

    // Disconnect gives "Off" and dims the header's icon; Connect, clicked as soon as it shows, brings it back.
    person.click(detail->disconnectButton());
    EXPECT_TRUE(waitFor([&] { return stateLine() == u"Off"; }, 60s)) << stateLine().toStdString();
    ASSERT_TRUE(waitFor([&] { return detail && detail->connectButton()->isVisible(); }));
    look(QStringLiteral("remote-computers-off"), settings());
    double dimmed = plain;
    EXPECT_TRUE(waitFor([&] {
        dimmed = headerIconInk(folder, QStringLiteral("main-window-off"));
        return dimmed < plain * 0.75;
    })) << "ink " << dimmed << " against " << plain << " connected";
    person.click(detail->connectButton());
    EXPECT_TRUE(connected());
    double back = 0;
    EXPECT_TRUE(waitFor([&] {
        back = headerIconInk(folder, QStringLiteral("main-window-connected-again"));
        return std::abs(back - plain) < plain * 0.1;
    })) << "ink " << back << " against " << plain << " before";

    person.click(page()->removeButton());
    ASSERT_TRUE(waitFor([this] { return page()->removeDialog() && page()->removeDialog()->isVisible(); }));
    look(QStringLiteral("remote-computers-removal"), page()->removeDialog());
    // The copy it names is the transcript copied here, counted.
    const QString message = page()->removeDialog()->message()->text();
    static const QRegularExpression copySize(QStringLiteral("the ([1-9][0-9,.]*) (bytes|KB) copy of its transcripts"));
    EXPECT_TRUE(copySize.match(message).hasMatch()) << message.toStdString();
    // What Remove deletes grows while the question is open, as a copy under way does: the question says so
    // within a second or two, the same question, and again once it is gone.
    {
        const QPointer<RemoveMachineDialog> asked = page()->removeDialog();
        const QString id = home().query(QStringLiteral("SELECT id FROM machines")).trimmed();
        const QString grown =
            home().filePath(QStringLiteral("data/Corvane/machines/") + id + QStringLiteral("/grown"));
        QFile growing(grown);
        ASSERT_TRUE(growing.open(QIODevice::WriteOnly));
        ASSERT_EQ(growing.write(QByteArray(2'500'000, 'g')), 2'500'000);
        growing.close();
        static const QRegularExpression grownSize(QStringLiteral("the 2[.,]5 MB copy of its transcripts"));
        EXPECT_TRUE(
            waitFor([&] { return asked && grownSize.match(asked->message()->text()).hasMatch(); }, 10s))
            << (asked ? asked->message()->text().toStdString() : std::string("the question closed"));
        EXPECT_EQ(page()->removeDialog(), asked.data()) << "the question stays the one the person reads";
        look(QStringLiteral("remote-computers-removal-grown"), page()->removeDialog());
        ASSERT_TRUE(QFile::remove(grown));
        EXPECT_TRUE(
            waitFor([&] { return asked && copySize.match(asked->message()->text()).hasMatch(); }, 10s))
            << (asked ? asked->message()->text().toStdString() : std::string("the question closed"));
    }
    person.press(QStringLiteral("Escape"));
    ASSERT_TRUE(waitFor([this] { return page()->removeDialog() == nullptr; }));
    EXPECT_EQ(list.rowCount(), 1) << "Escape removes nothing";

    person.click(page()->removeButton());
    ASSERT_TRUE(waitFor([this] { return page()->removeDialog() && page()->removeDialog()->isVisible(); }));
    person.click(page()->removeDialog()->confirmButton());
    ASSERT_TRUE(waitFor([&] { return list.rowCount() == 0; }, 60s));
    EXPECT_TRUE(waitFor([this] { return page()->emptyState()->isVisible(); }));
    EXPECT_TRUE(waitFor([this] { return home().query(QStringLiteral("SELECT count(*) FROM machines")) == u"0"; }));
    look(QStringLiteral("remote-computers-removed"), settings());
    EXPECT_TRUE(waitFor([&] { return !folderHeader(folder) && !listLine(session); }, 30s))
        << "the computer's session leaves the main window's list: " << visibleText().toStdString();
    look(QStringLiteral("main-window-after-removal"));
}

// The run after the one that copied the computer's sessions: its copy is done from the start, the list copies
// nothing, and the computer's pane and its removal question name the copy that is here.
TEST_F(RemoteComputersWalk, TheCopyAnEarlierRunMadeIsDoneAndNamedAtTheNextStart) {
    makeHome(WalkHome::Agents::both);
    ASSERT_TRUE(makeComputer());
    const QString session = QStringLiteral("Prune the quince before the frost");
    ASSERT_NO_FATAL_FAILURE(sessionThere(QStringLiteral("work/quinces"), session));
    ASSERT_TRUE(addedInAnEarlierRun());
    const QString folder = QStringLiteral("quinces");
    const QString copying = QStringLiteral("Copying ") + remoteComputerName + QStringLiteral("'s sessions");
    const auto listedThere = [&] {
        const auto header = folderHeader(folder);
        return header && header->machine == remoteComputerName;
    };
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(waitFor(listedThere, 90s)) << listed().toStdString();
    ASSERT_TRUE(waitFor([&] { return showing(copying, true) == nullptr; }, 60s)) << visibleText().toStdString();
    endProgram();

    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(waitFor(listedThere, 90s)) << listed().toStdString();
    EXPECT_TRUE(waitFor([&] { return showing(copying, true) == nullptr; }, 60s))
        << "copying still: " << visibleText().toStdString();
    look(QStringLiteral("main-window-copy-from-an-earlier-run"));
    ASSERT_TRUE(openTab());
    ASSERT_TRUE(waitFor([this] { return page()->listModel().rowCount() == 1; }, 30s));
    ASSERT_TRUE(connected());
    EXPECT_EQ(showing(copying, true), nullptr) << "copying again once connected";

    const QPointer<MachineDetailView> detail = page()->detail();
    ASSERT_NE(detail, nullptr);
    QLabel* copy = detail->mirrorSentence();
    ASSERT_TRUE(copy && scrollTo(copy));
    static const QRegularExpression kept(QStringLiteral("^Corvane keeps a copy of ") + remoteComputerName +
                                         QStringLiteral("'s Claude Code and Codex transcripts on this computer "
                                                        "\\(([1-9][0-9,.]*) (bytes|KB)\\)"));
    const QRegularExpressionMatch said = kept.match(copy->text());
    EXPECT_TRUE(said.hasMatch()) << copy->text().toStdString();
    look(QStringLiteral("remote-computers-copy-from-an-earlier-run"), settings());

    person.click(page()->removeButton());
    ASSERT_TRUE(waitFor([this] { return page()->removeDialog() && page()->removeDialog()->isVisible(); }, 60s));
    look(QStringLiteral("remote-computers-removal-of-an-earlier-copy"), page()->removeDialog());
    const QString message = page()->removeDialog()->message()->text();
    // Remove counts all it deletes here, the computer's records beside the copy, so at least the copy's size.
    static const QRegularExpression deleted(QStringLiteral(
        "the ([1-9][0-9,.]*) (bytes|KB|MB) copy of its transcripts on this computer is deleted"));
    const QRegularExpressionMatch counted = deleted.match(message);
    ASSERT_TRUE(counted.hasMatch()) << message.toStdString();
    const auto bytesOf = [](const QRegularExpressionMatch& match) {
        const double figure = QString(match.captured(1)).remove(u',').toDouble();
        return match.captured(2) == u"MB" ? figure * 1e6 : match.captured(2) == u"KB" ? figure * 1e3 : figure;
    };
    EXPECT_GE(bytesOf(counted), bytesOf(said)) << message.toStdString();
    person.press(QStringLiteral("Escape"));
    EXPECT_TRUE(waitFor([this] { return page()->removeDialog() == nullptr; }));
}

TEST_F(RemoteComputersWalk, TheDetailRefusesADestinationTakesAnIconAndSavesAnAgentsPath) {
    makeHome(WalkHome::Agents::both);
    ASSERT_TRUE(makeComputer());
    ASSERT_TRUE(addedInAnEarlierRun());
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(openTab());
    ASSERT_TRUE(waitFor([this] { return page()->listModel().rowCount() == 1; }, 30s));
    ASSERT_TRUE(connected());
    const QPointer<MachineDetailView> detail = page()->detail();
    ASSERT_NE(detail, nullptr);

    // A destination ssh would read as an option is refused, shown and not stored.
    person.click(detail->destinationField());
    person.press(QStringLiteral("ctrl+a"));
    person.type(QStringLiteral("-x\n"));
    ASSERT_TRUE(waitFor([&] { return detail && detail->problemLine()->isVisible(); }, 30s));
    EXPECT_EQ(detail->problemText()->text(), QStringLiteral("-x is not a destination ssh can be given"));
    EXPECT_EQ(home().query(QStringLiteral("SELECT destination FROM machines")), LocalSshd::host());
    EXPECT_EQ(detail->destinationField()->text(), QStringLiteral("-x")) << "the field keeps what was typed";
    // The refusal is the column's last line but one: the person scrolls down to it.
    ASSERT_TRUE(scrollTo(detail->problemLine()));
    look(QStringLiteral("remote-computers-refused"), settings());

    // Nothing of it is copied here: the copy's line says so plainly, drawn whole.
    QLabel* copy = detail->mirrorSentence();
    ASSERT_TRUE(copy && scrollTo(copy));
    EXPECT_EQ(copy->text(), QStringLiteral("There is no copy of ") + remoteComputerName +
                                QStringLiteral("'s Claude Code and Codex transcripts on this computer."));
    const QImage copyGrab = look(QStringLiteral("remote-computers-no-copy"), settings());
    const QRect copyBox(copy->mapTo(settings(), QPoint(0, 0)), copy->size());
    const QList<std::pair<int, int>> copyLines = inkBands(copyGrab, copyBox);
    EXPECT_FALSE(copyLines.isEmpty()) << "the copy's line is not drawn";
    EXPECT_GE(copy->height(), copy->heightForWidth(copy->width())) << "the copy's line is cut";

    // An icon picked in the picker is stored and redraws the computer's row.
    ASSERT_TRUE(scrollTo(detail->iconButton()));
    const QImage before = look(QStringLiteral("remote-computers-icon-before"), settings()).copy(pageRow(0));
    person.click(detail->iconButton());
    ASSERT_TRUE(waitFor([&] { return detail && detail->iconPopover() && detail->iconPopover()->isVisible(); }));
    look(QStringLiteral("remote-computers-icon-picker"), detail->iconPopover());
    auto* picker = detail->iconPopover()->findChild<MachineIconPicker*>();
    ASSERT_TRUE(picker && picker->cell(QStringLiteral("server.rack")));
    person.click(picker->cell(QStringLiteral("server.rack")));
    EXPECT_TRUE(waitFor([&] { return detail && detail->iconPopover() == nullptr; }));
    EXPECT_TRUE(waitFor([this] { return home().query(QStringLiteral("SELECT icon FROM machines")) == u"server.rack"; }));
    EXPECT_TRUE(waitFor([&] {
        return look(QStringLiteral("remote-computers-icon-after"), settings()).copy(pageRow(0)) != before;
    })) << "the row draws the new icon";
    EXPECT_TRUE(detail->problemLine()->isHidden()) << "the stored icon clears the refusal";

    // The agent's path there, found with its version and saved on Return.
    RemoteToolSettings* claude = detail->tool(0);
    ASSERT_TRUE(claude && scrollTo(claude->field()));
    const QString path = home().filePath(QStringLiteral("bin/claude"));
    person.click(claude->field());
    person.type(path + u'\n');
    EXPECT_TRUE(waitFor([&] { return claude->line()->text().startsWith(QStringLiteral("Found: ")); }, 60s))
        << claude->line()->text().toStdString();
    EXPECT_TRUE(claude->line()->text().endsWith(QStringLiteral(". Takes effect at the next connect.")));
    EXPECT_TRUE(waitFor([&] { return home().query(QStringLiteral("SELECT executables FROM machines")).contains(path); }))
        << home().query(QStringLiteral("SELECT executables FROM machines")).toStdString();
    EXPECT_TRUE(claude->notSaved()->isHidden()) << claude->notSavedText()->text().toStdString();
    look(QStringLiteral("remote-computers-agent-path"), settings());
}

TEST_F(RemoteComputersWalk, AComputerReachedOverASlowLinkTurnsASpinnerWhileItConnects) {
    makeHome(WalkHome::Agents::both);
    ASSERT_TRUE(makeComputer());
    ASSERT_TRUE(addedInAnEarlierRun());
    // The link answers only once the walk lets it: every ssh run waits while the hold is there.
    const QString hold = home().filePath(QStringLiteral("slow-link-hold"));
    const QString slow = home().filePath(QStringLiteral("bin/slow-ssh"));
    ASSERT_TRUE(QFile(hold).open(QIODevice::WriteOnly));
    ASSERT_TRUE(writeProgram(
        slow, QStringLiteral("#!/bin/sh\nwhile [ -e '%1' ]; do sleep 0.1; done\nexec '%2' \"$@\"\n")
                  .arg(hold, ssh)));
    ssh = slow;
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(openTab());
    ASSERT_TRUE(waitFor([this] { return page()->listModel().rowCount() == 1; }, 30s));
    ASSERT_TRUE(waitFor([this] { return stateLine() == QStringLiteral("Connecting\u2026"); }, 30s))
        << stateLine().toStdString();
    const QPointer<MachineDetailView> detail = page()->detail();
    ASSERT_NE(detail, nullptr);
    ASSERT_TRUE(waitFor([&] { return detail && detail->disconnectButton()->isVisible() && detail->spinner()->isVisible(); }));
    const QImage connecting = look(QStringLiteral("remote-computers-connecting"), settings());
    pause(400ms);
    const QImage later = look(QStringLiteral("remote-computers-connecting-later"), settings());
    const QList<QRect> boxes = spinnerBoxes(settings());
    EXPECT_EQ(boxes.size(), 1);
    EXPECT_TRUE(spinnersLook(connecting, later, boxes));
    if (boxes.size() == 1) {
        const QRect button(detail->disconnectButton()->mapTo(settings(), QPoint(0, 0)),
                           detail->disconnectButton()->size());
        EXPECT_GT(boxes.first().left(), button.right()) << "after Disconnect";
        EXPECT_LE(std::abs(boxes.first().center().y() - button.center().y()), 2);
    }

    ASSERT_TRUE(QFile::remove(hold));
    ASSERT_TRUE(connected());
    EXPECT_TRUE(waitFor([&] { return detail && !detail->spinner()->isVisible(); }));
    look(QStringLiteral("remote-computers-connected-after-slow-link"), settings());
}

// A first copy over a narrow link: 1.2 MB of new transcripts there at 100 kbit/s, a minute and more of the link,
// while the window's checks of the computer go on beside it. The row says "Connected" throughout, and the
// removal question asked in the middle of the copy counts what is there, as of a computer that answers.
TEST_F(RemoteComputersWalk, ACopyOverANarrowLinkLeavesTheComputerConnectedAndItsRemovalAnswered) {
    makeHome(WalkHome::Agents::both);
    ASSERT_TRUE(makeComputer());
    // Every ssh of the program reaches the computer over it, as over the person's own narrow link.
    link = std::make_unique<ShapedLink>(100'000, sshd().port());
    ASSERT_TRUE(link->isRunning()) << link->failure().toStdString();
    ssh = link->sshProgram(sshd(), home().filePath(QStringLiteral("bin")));
    ASSERT_FALSE(ssh.isEmpty());
    // Four sessions of 300 KB whose text gzip barely shrinks.
    const QString folder = sshd().home() + QStringLiteral("/work/orchard");
    folderThere(QStringLiteral("work/orchard"));
    const QString transcripts = folderThere(
        QStringLiteral(".claude/projects/") +
        QString(folder).replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QStringLiteral("-")));
    const QString when = QDateTime::currentDateTimeUtc().addSecs(-3600).toString(Qt::ISODate);
    for (int n = 1; n <= 4; ++n) {
        const QString id = QStringLiteral("b4000000-0000-4000-8000-00000000000%1").arg(n);
        QByteArray text = QStringLiteral("{\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":"
                                         "\"Graft the apple stock number %1\"},\"timestamp\":\"%2\",\"cwd\":\"%3\","
                                         "\"sessionId\":\"%4\"}\n")
                              .arg(n)
                              .arg(when, folder, id)
                              .toUtf8();
        while (text.size() < 295'000) {
            QByteArray noise(1500, '\0');
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
            text += QStringLiteral("{\"type\":\"assistant\",\"message\":{\"role\":\"assistant\",\"content\":"
                                   "[{\"type\":\"text\",\"text\":\"%1\"}]},\"timestamp\":\"%2\",\"cwd\":\"%3\","
                                   "\"sessionId\":\"%4\"}\n")
                        .arg(QString::fromLatin1(noise.toBase64()), when, folder, id)
                        .toUtf8();
        }
        // The last prompt is the copy's end: indexed, the whole transcript is here.
        text += QStringLiteral("{\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":"
                               "\"Water the graft %1\"},\"timestamp\":\"%2\",\"cwd\":\"%3\",\"sessionId\":\"%4\"}\n")
                    .arg(n)
                    .arg(when, folder, id)
                    .toUtf8();
        QFile file(transcripts + u'/' + id + QStringLiteral(".jsonl"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(text), text.size());
    }
    ASSERT_TRUE(addedInAnEarlierRun());

    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(openTab());
    ASSERT_TRUE(waitFor([this] { return page()->listModel().rowCount() == 1; }, 30s));
    ASSERT_TRUE(waitFor([this] { return stateLine().startsWith(QStringLiteral("Connected")); }, 180s))
        << stateLine().toStdString();

    // Every transcript is here whole once the index holds its last prompt.
    const auto copied = [&] {
        return home().query(QStringLiteral("SELECT count(*) FROM session_queries WHERE text LIKE 'Water the graft %'"))
                   .trimmed() == u"4";
    };
    // Every line the row showed from its first "Connected" on, with when.
    QStringList said;
    const auto started = std::chrono::steady_clock::now();
    const auto note = [&] {
        const QString line = stateLine();
        if (said.isEmpty() || !said.last().endsWith(line))
            said.append(QStringLiteral("%1 s: ")
                            .arg(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
                                 0, 'f', 1) +
                        line);
    };
    const auto leftConnected = [&] {
        return std::any_of(said.cbegin(), said.cend(),
                           [](const QString& line) { return !line.section(QStringLiteral(": "), 1).startsWith(u"Connected"); });
    };
    // Well into the copy, the removal question asks the computer what runs there.
    waitFor([&] { note(); return copied() || std::chrono::steady_clock::now() - started > 25s; }, 60s);
    EXPECT_FALSE(copied()) << "the copy took less than 25 s: the link was not narrow";
    person.click(page()->removeButton());
    ASSERT_TRUE(waitFor([&] { note(); return page()->removeDialog() && page()->removeDialog()->isVisible(); }, 60s));
    const QPointer<RemoveMachineDialog> asked = page()->removeDialog();
    look(QStringLiteral("remote-computers-removal-over-a-narrow-link"), asked);
    EXPECT_EQ(asked->confirmButton()->text(), QStringLiteral("Remove")) << asked->message()->text().toStdString();
    person.press(QStringLiteral("Escape"));
    ASSERT_TRUE(waitFor([&] { note(); return page()->removeDialog() == nullptr; }));

    EXPECT_TRUE(waitFor([&] { note(); return copied() || leftConnected(); }, 300s))
        << said.join(u'\n').toStdString() << '\n' << listed().toStdString();

    // A few more checks after the copy.
    waitFor([&] { note(); return false; }, 10s);
    EXPECT_FALSE(leftConnected()) << said.join(u'\n').toStdString();
    EXPECT_GT(link->connections(), 0) << "the program did not go over the link";
    look(QStringLiteral("remote-computers-connected-after-a-narrow-copy"), settings());
}

} // namespace
} // namespace corvane::test
