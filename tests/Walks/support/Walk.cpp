#include "Walks/support/Walk.h"

#include "Corvane/Quitting/QuitGuard.h"
#include "Corvane/Scenes/CorvaneApp.h"
#include "Corvane/Scenes/Shutdown.h"
#include "Corvane/Scenes/WindowContent.h"

#include "support/Coroutines.h"
#include "support/screen/Screenshots.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QRegularExpression>

namespace corvane::test {

WalkHome& Walk::makeHome(WalkHome::Agents agents) {
    m_home = std::make_unique<WalkHome>(agents);
    return *m_home;
}

bool Walk::startProgram() {
    // As the program's entry makes it; only the build's revision is left out.
    m_app = std::make_unique<CorvaneApp>(Bootstrap::Surroundings{.version = QStringLiteral("walk")},
                                         WindowContent::rootViews([this] { return m_app.get(); }));
    // The decided quit would end this process's event loop, which runs the other walks too.
    m_app->quitGuard().terminate = [] {};
    m_app->start();
    const bool shown = waitFor(
        [this] {
            QMainWindow* main = window();
            if (!main || !main->isVisible()) return false;
            auto* root = main->findChild<QWidget*>(QStringLiteral("root"));
            return root && root->isVisible();
        },
        std::chrono::seconds(60));
    if (!shown) {
        QMainWindow* main = window();
        ADD_FAILURE() << "the window never showed its content: " << (main ? "window" : "no window") << " "
                      << (main && main->isVisible()) << " "
                      << (main ? main->findChildren<QWidget*>().size() : 0) << " "
                      << (main && main->findChild<QWidget*>(QStringLiteral("root")) ? "root" : "no root");
        return false;
    }
    // No window manager runs here: give the new window the keyboard as one would.
    person.focus(window());
    if (!waitFor([this] { return QApplication::activeWindow() == window(); }, std::chrono::seconds(5))) {
        ADD_FAILURE() << "the window never took the keyboard";
        return false;
    }
    return true;
}

void Walk::endProgram() {
    if (!m_app) return;
    m_app.reset();
    drainCancelledTasks();
}

void Walk::TearDown() {
    if (HasFailure() && window()) look(QStringLiteral("at-the-end"));
    if (HasFailure() && !m_looks.isEmpty()) {
        QDir folder(QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots"));
        folder.mkpath(QStringLiteral("."));
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        QString prefix = QString::fromUtf8(info->test_suite_name()) + u'.' + QString::fromUtf8(info->name());
        prefix.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")), QStringLiteral("_"));
        QStringList kept;
        for (const auto& [name, image] : std::as_const(m_looks)) {
            const QString path = folder.absoluteFilePath(prefix + u'-' + name + QStringLiteral(".png"));
            if (image.save(path)) kept << path;
        }
        std::printf("kept the walk's grabs: %s\n", qUtf8Printable(kept.join(QStringLiteral(", "))));
    }
    endProgram();
    m_home.reset();
}

QMainWindow* Walk::window() const {
    if (!m_app) return nullptr;
    const QList<QMainWindow*> windows = m_app->windows();
    return windows.isEmpty() ? nullptr : windows.first();
}

bool Walk::waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    return runUntil(condition, limit);
}

void Walk::pause(std::chrono::milliseconds time) {
    runUntil([] { return false; }, time);
}

QImage Walk::look(const QString& name) {
    return look(name, window());
}

QImage Walk::look(const QString& name, QWidget* shown) {
    if (!shown) return {};
    const QImage image = grabWindow(shown->window());
    m_looks.append({name, image});
    return image;
}

QList<QWidget*> Walk::visibleWidgets() {
    QList<QWidget*> seen;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) continue;
        seen.append(top);
        for (QWidget* child : top->findChildren<QWidget*>())
            if (child->isVisible() && !child->size().isEmpty() && !child->visibleRegion().isEmpty())
                seen.append(child);
    }
    return seen;
}

namespace {
QString wordsOf(const QWidget* widget) {
    if (const auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
    if (const auto* field = qobject_cast<const QLineEdit*>(widget)) return field->text();
    return {};
}
} // namespace

QWidget* Walk::showing(const QString& text, bool partial) {
    for (QWidget* widget : visibleWidgets()) {
        QString words = wordsOf(widget);
        words.remove(u'&');
        if (words.isEmpty()) continue;
        if (partial ? words.contains(text) : words == text) return widget;
    }
    return nullptr;
}

QWidget* Walk::named(const QString& accessibleName) {
    for (QWidget* widget : visibleWidgets())
        if (widget->accessibleName() == accessibleName) return widget;
    return nullptr;
}

QString Walk::visibleText() {
    QStringList words;
    for (QWidget* widget : visibleWidgets())
        if (const QString text = wordsOf(widget); !text.isEmpty()) words << text;
    return words.join(u'\n');
}

QWidget* Walk::sheet() const {
    const QList<QMainWindow*> mains = m_app ? m_app->windows() : QList<QMainWindow*>{};
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && !mains.contains(top) && !top->inherits("QTipLabel") && top->width() > 1)
            return top;
    return nullptr;
}

QString Walk::tooltip() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->inherits("QTipLabel"))
            if (const auto* label = qobject_cast<const QLabel*>(top)) return label->text();
    return {};
}

QAbstractItemView* Walk::sessionList() {
    for (QWidget* widget : visibleWidgets())
        if (widget->objectName() == u"sessionList")
            if (auto* view = qobject_cast<QAbstractItemView*>(widget)) return view;
    return nullptr;
}

QList<ListLine> Walk::listLines() {
    QList<ListLine> lines;
    QAbstractItemView* view = sessionList();
    if (!view || !view->model()) return lines;
    const QRect inside = view->viewport()->rect();
    for (int row = 0; row < view->model()->rowCount(); ++row) {
        const QModelIndex index = view->model()->index(row, 0);
        const QRect drawn = view->visualRect(index);
        if (!drawn.intersects(inside)) continue;
        lines.append({.text = index.data(Qt::DisplayRole).toString(),
                      .screen = QRect(view->viewport()->mapToGlobal(drawn.topLeft()), drawn.size()),
                      .row = row});
    }
    return lines;
}

std::optional<ListLine> Walk::listLine(const QString& text) {
    for (const ListLine& line : listLines())
        if (line.text == text) return line;
    return std::nullopt;
}

} // namespace corvane::test
