/*
 * Builds two controls that point to work elsewhere: buttons counting unsaved files, and a line
 * naming the other project a file belongs to. setList discards its buttons and makes them anew
 * from the list, while setProject does nothing when the project is unchanged. The callbacks hold a
 * weak pointer or a session key rather than a reference into the data they were built from. The
 * wording comes from static functions that depend only on their arguments.
 */
#include "CorvaneUI/FileViews/UnsavedFilesItem.h"

#include "CorvaneUI/Editors/EditorBuffer.h"
#include "CorvaneUI/FileViews/FittingRow.h"
#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Look/PlainText.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

// `one` is the whole phrase, `many` only what follows the number, with its leading space: 3 with "
// unsaved files" gives "3 unsaved files". Zero takes the plural.
QString counted(int n, const char* one, const char* many) {
    return n == 1 ? QString::fromUtf8(one) : QString::number(n) + QString::fromUtf8(many);
}

// Starts with a space because it is appended to a finished sentence.
const QString& inFrontCanOpen() {
    static const QString text =
        QStringLiteral(" A session with a folder in front can open them in its editor.");
    return text;
}

} // namespace

QString UnsavedFilesItem::hereLabel(int n) {
    return counted(n, "1 unsaved file here", " unsaved files here");
}

QString UnsavedFilesItem::allLabel(int n) {
    return counted(n, "1 unsaved file", " unsaved files");
}

QString UnsavedFilesItem::elsewhereLabel(int n) {
    return counted(n, "1 unsaved file elsewhere", " unsaved files elsewhere");
}

// Beside a first button that already says "unsaved" the word is left out: "2 elsewhere", but "2
// unsaved elsewhere" when it stands alone.
QString UnsavedFilesItem::elsewhereTitle(int n, bool besideHere) {
    return QString::number(n) +
           (besideHere ? QStringLiteral(" elsewhere") : QStringLiteral(" unsaved elsewhere"));
}

QString UnsavedFilesItem::helpHere(int n, bool canOpen) {
    const QString head = counted(n, "1 file here has unsaved changes.", " files here have unsaved changes.");
    if (!canOpen) return head + inFrontCanOpen();
    return head + (n == 1 ? QStringLiteral(" Click to open it in the editor.")
                          : QStringLiteral(" Click to choose one to open in the editor."));
}

QString UnsavedFilesItem::helpAll(int n) {
    return counted(n, "1 file has unsaved changes.", " files have unsaved changes.") + inFrontCanOpen();
}

QString UnsavedFilesItem::helpElsewhere(int n, bool canOpen) {
    const QString head = counted(n, "1 file of another project has unsaved changes.",
                                 " files of other projects have unsaved changes.");
    if (!canOpen) return head + inFrontCanOpen();
    return head + (n == 1 ? QStringLiteral(" Click to see whose it is and open it in this editor.")
                          : QStringLiteral(" Click to see whose they are and open one in this editor."));
}

const QIcon& UnsavedFilesItem::dot() {
    // Drawn once, at the first call, with the palette and pixel ratio of that moment; later calls
    // return the same icon.
    static const QIcon made = [] {
        const qreal scale = qApp ? qApp->devicePixelRatio() : 1;
        // At a ratio of 2 the pixmap has 12 by 12 pixels, yet the painter still draws in units of
        // 6 by 6 once the ratio is set on it.
        QPixmap pixmap(QSize(6, 6) * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(NamedColor::secondary().resolved(QApplication::palette()));
        painter.drawEllipse(QRectF(0, 0, 6, 6));
        return QIcon(pixmap);
    }();
    return made;
}

UnsavedFilesItem::UnsavedFilesItem(std::function<void(EditorBuffer&)> openUnsaved, QWidget* parent)
    : QWidget(parent)
    , m_openUnsaved(std::move(openUnsaved)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
}

QToolButton* UnsavedFilesItem::menuButton(const QString& title, const QString& help, const QString& label,
                                          bool canOpen) {
    auto* button = new QToolButton(this);
    button->setText(PlainText::menuText(title));
    button->setToolTip(PlainText::toolTip(help));
    button->setAccessibleName(label);
    button->setAutoRaise(true);
    button->setPopupMode(QToolButton::InstantPopup);
    // Hides the arrow that a button with a menu otherwise draws.
    button->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    QFont caption = button->font();
    caption.setPointSizeF(caption.pointSizeF() - 1);
    button->setFont(caption);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setEnabled(canOpen);
    // The menu is the button's child, so deleting the button in setList frees it too.
    button->setMenu(new QMenu(button));
    layout()->addWidget(button);
    return button;
}

void UnsavedFilesItem::fillMenu(QMenu& menu, const UnsavedList& list) {
    for (const UnsavedList::Group& group : list.groups) {
        menu.addSection(PlainText::menuText(group.title));
        for (const UnsavedList::Entry& entry : group.files) {
            // The menu must not keep a closed buffer alive. An entry whose buffer is gone does
            // nothing, and `held` keeps a living one through the call.
            const std::weak_ptr<EditorBuffer> buffer = entry.buffer;
            menu.addAction(PlainText::menuText(entry.path), this, [this, buffer] {
                if (const auto held = buffer.lock(); held && m_openUnsaved) m_openUnsaved(*held);
            });
        }
    }
}

void UnsavedFilesItem::setList(const std::optional<UnsavedList>& list, bool canOpen) {
    // Deleting a button also takes it out of the layout. The pointers are cleared before the early
    // return, so firstMenu and secondMenu give null when there is no list.
    delete m_first;
    delete m_second;
    m_first = nullptr;
    m_second = nullptr;
    if (!list || list->isEmpty()) return;
    // With a project in front, 2 here and 3 elsewhere give "2 unsaved" and "3 elsewhere". Without
    // one, all 5 go into the first button and there is no second. A count of zero makes no button.
    const int first = list->hasFront ? list->hereCount : list->hereCount + list->elsewhereCount;
    const int second = list->hasFront ? list->elsewhereCount : 0;
    if (first >= 1) {
        m_first = menuButton(QString::number(first) + QStringLiteral(" unsaved"),
                             list->hasFront ? helpHere(first, canOpen) : helpAll(first),
                             list->hasFront ? hereLabel(first) : allLabel(first), canOpen);
        m_first->setIcon(dot());
        m_first->setIconSize(QSize(6, 6));
        m_first->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        fillMenu(*m_first->menu(), *list);
    }
    if (second >= 1) {
        m_second = menuButton(elsewhereTitle(second, first > 0), helpElsewhere(second, canOpen),
                              elsewhereLabel(second), canOpen);
        auto* faded = new QGraphicsOpacityEffect(m_second);
        // Fades the whole button, so that the count elsewhere stands back from the first.
        faded->setOpacity(0.6);
        m_second->setGraphicsEffect(faded);
        fillMenu(*m_second->menu(), *list);
    }
}

// The other-project line.

AnotherProjectLine::AnotherProjectLine(std::function<void(const SessionKey&)> open, QWidget* parent)
    : QWidget(parent)
    , m_open(std::move(open))
    , m_row(new FittingRow(
          FittingRow::Look{
              .horizontalPadding = 10, .verticalPadding = 5, .lineSpacing = 4, .mayStackControls = false},
          this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_row);
    m_row->setSymbol(QStringLiteral("arrow.up.forward"), NamedColor::secondary().resolved(palette()));
    // Hidden to match the empty m_project: a first setProject with none returns early and would
    // not hide the line.
    hide();
}

// One or two names are quoted in full; from three on only their number is given, which keeps the
// line short.
QString AnotherProjectLine::sessions(const QStringList& names) {
    switch (names.size()) {
    case 0:
        return QStringLiteral("No session is open there.");
    case 1:
        return QStringLiteral("Session: “") + names[0] + u'”';
    case 2:
        return QStringLiteral("Sessions: “") + names[0] + QStringLiteral("”, “") + names[1] + u'”';
    default:
        return QString::number(names.size()) + QStringLiteral(" sessions are open there.");
    }
}

QToolButton* AnotherProjectLine::goControl() const {
    // A control that has been destroyed reads as null here, and the cast passes over it.
    for (const QPointer<QWidget>& control : m_row->controls())
        if (auto* button = qobject_cast<QToolButton*>(control.data())) return button;
    return nullptr;
}

void AnotherProjectLine::setProject(const std::optional<Project>& project) {
    // Setting an equal project again keeps the go button, along with any menu open on it.
    if (project == m_project) return;
    m_project = project;
    setVisible(project.has_value());
    if (!project) {
        m_row->setControls({});
        return;
    }
    m_row->setStatement(QStringLiteral("This file is in ") + project->title +
                        QStringLiteral(", not in the project in front."));
    QStringList names;
    for (const OpenFolder::Session& session : project->sessions)
        names.append(session.name);
    m_row->setNote(sessions(names));
    // Read back from the row, so the statement and the note must both be set first.
    setAccessibleName(m_row->statement() + u' ' + m_row->note());

    QList<QWidget*> controls;
    // With no session there is nowhere to go: the note says so and the row gets no button.
    if (!project->sessions.isEmpty()) {
        auto* go = new QToolButton;
        go->setText(QStringLiteral("Go to Session"));
        go->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // A single session is opened by the click itself; several need a menu to choose from.
        if (project->sessions.size() == 1) {
            go->setToolTip(
                PlainText::toolTip(QStringLiteral("Show the session open on ") + project->title + u'.'));
            // The key is copied into the callback, which runs long after the project passed in may
            // be gone.
            const SessionKey key = project->sessions.first().key;
            connect(go, &QToolButton::clicked, this, [this, key] {
                if (m_open) m_open(key);
            });
        } else {
            go->setToolTip(PlainText::toolTip(QStringLiteral("Show one of the sessions open on ") +
                                              project->title + u'.'));
            go->setPopupMode(QToolButton::InstantPopup);
            // A child of the button, so the menu and its entries go when the button does.
            auto* menu = new QMenu(go);
            for (const OpenFolder::Session& session : project->sessions) {
                const SessionKey key = session.key;
                menu->addAction(PlainText::menuText(session.name), this, [this, key] {
                    if (m_open) m_open(key);
                });
            }
            go->setMenu(menu);
        }
        controls.append(go);
    }
    // Also called with an empty list, so that a button for the project before does not stay.
    m_row->setControls(controls);
}

} // namespace corvane
