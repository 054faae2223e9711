/*
 * Runs a dialog for four kinds of sheet, told apart by the variant in m_sheet. The static
 * functions work out texts and decisions from the sheet, the typed name and the known projects,
 * without touching widgets. The constructor builds the widgets its kind needs, fills them, calls
 * follow and, for a sheet with a folder, starts count. From then on an edit, a toggle or the
 * finished count leads back to follow, which brings the widgets up to date. commit or addToTaken
 * hands the change to m_projects once, guarded by m_done, and closes the dialog.
 */
#include "CorvaneUI/Sidebar/ProjectSheetView.h"

#include "CorvaneUI/AppServices/UserProjects.h"
#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Window/Model/WindowProjects.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

// One plain value for the variant's alternatives, so the code can switch on it. kindOf returns
// fresh for whatever is not one of the three it tests.
enum class Kind { fresh, make, rename, include };

Kind kindOf(const ProjectSheet& sheet) {
    if (std::holds_alternative<ProjectSheet::Make>(sheet.kind)) return Kind::make;
    if (std::holds_alternative<ProjectSheet::Rename>(sheet.kind)) return Kind::rename;
    if (std::holds_alternative<ProjectSheet::Include>(sheet.kind)) return Kind::include;
    return Kind::fresh;
}

QList<SessionKey> sessionsOf(const ProjectSheet& sheet) {
    const auto* fresh = std::get_if<ProjectSheet::New>(&sheet.kind);
    return fresh ? fresh->sessions : QList<SessionKey>();
}

QString offeredNameOf(const ProjectSheet& sheet) {
    const auto* fresh = std::get_if<ProjectSheet::New>(&sheet.kind);
    return fresh ? fresh->offeredName : QString();
}

// Filled for make and include sheets only. Callers that dereference the result must know the kind
// first; count, for one, is started only for those two.
std::optional<ProjectFolderCandidate> folderOf(const ProjectSheet& sheet) {
    if (const auto* make = std::get_if<ProjectSheet::Make>(&sheet.kind)) return make->candidate;
    if (const auto* include = std::get_if<ProjectSheet::Include>(&sheet.kind)) return include->candidate;
    return std::nullopt;
}

std::optional<UserProjectID> projectOf(const ProjectSheet& sheet) {
    if (const auto* rename = std::get_if<ProjectSheet::Rename>(&sheet.kind)) return rename->project;
    if (const auto* include = std::get_if<ProjectSheet::Include>(&sheet.kind)) return include->project;
    return std::nullopt;
}

QLabel* plainLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

QString ProjectSheetView::title(const ProjectSheet& sheet, const UserProjects& projects) {
    switch (kindOf(sheet)) {
    case Kind::fresh:
        return QStringLiteral("New Project");
    case Kind::make:
        return QStringLiteral("Make Project");
    case Kind::rename:
        return QStringLiteral("Rename Project");
    case Kind::include:
        return QStringLiteral("Add Folder to ") +
               projects.name(*projectOf(sheet)).value_or(QStringLiteral("Project"));
    }
    return {};
}

std::optional<QString> ProjectSheetView::explanation(const ProjectSheet& sheet) {
    const QString stay = QStringLiteral(" Sessions stay under their folders too.");
    // For a folder named app with a common Git directory this gives "New sessions started in app
    // or its worktrees will join it."
    const auto joining = [](const ProjectFolderCandidate& folder) {
        return QStringLiteral("New sessions started in ") + folder.name +
               (folder.commonGitDirectory ? QStringLiteral(" or its worktrees") : QString()) +
               QStringLiteral(" will join it.");
    };
    switch (kindOf(sheet)) {
    case Kind::fresh: {
        // No sessions gives the general sentence; 1 gives "The session you chose", and 3 gives
        // "The 3 sessions you chose".
        const qsizetype count = sessionsOf(sheet).size();
        if (count == 0) return QStringLiteral("A project groups sessions from any folder.") + stay;
        return QStringLiteral("The ") +
               (count == 1 ? QStringLiteral("session")
                           : QString::number(count) + QStringLiteral(" sessions")) +
               QStringLiteral(" you chose will be in it.") + stay;
    }
    case Kind::make:
        return joining(*folderOf(sheet)) + stay;
    case Kind::include:
        return joining(*folderOf(sheet));
    case Kind::rename:
        return std::nullopt;
    }
    return std::nullopt;
}

// Looks up the normalized name, so what the field shows may differ from what is compared. An
// include sheet has no name to clash, and a name that normalizes to nothing is not taken;
// canCommit refuses that one by its own test.
std::optional<UserProject> ProjectSheetView::taken(const ProjectSheet& sheet, const QString& name,
                                                   const UserProjects& projects) {
    if (kindOf(sheet) == Kind::include) return std::nullopt;
    const std::optional<QString> trimmed = UserProject::normalizedName(name);
    if (!trimmed) return std::nullopt;
    std::optional<UserProject> found = projects.project(*trimmed);
    if (!found) return std::nullopt;
    // A project may keep its name or change only its letter case.
    if (kindOf(sheet) == Kind::rename && found->id == *projectOf(sheet)) return std::nullopt;
    return found;
}

bool ProjectSheetView::canCommit(const ProjectSheet& sheet, const QString& name,
                                 const UserProjects& projects) {
    if (kindOf(sheet) == Kind::include) return true;
    return UserProject::normalizedName(name).has_value() && !taken(sheet, name, projects);
}

// An empty optional means the count has not come in yet, which is distinct from a count of 0.
QString ProjectSheetView::existingTitle(std::optional<qint64> existing) {
    if (!existing) return QStringLiteral("Also add the sessions already started there");
    if (*existing == 0) return QStringLiteral("No sessions were started there yet");
    if (*existing == 1) return QStringLiteral("Also add the 1 session already started there");
    return QStringLiteral("Also add the ") + QString::number(*existing) +
           QStringLiteral(" sessions already started there");
}

QString ProjectSheetView::commitTitle(const ProjectSheet& sheet) {
    switch (kindOf(sheet)) {
    case Kind::fresh:
    case Kind::make:
        return QStringLiteral("Make Project");
    case Kind::rename:
        return QStringLiteral("Rename");
    case Kind::include:
        return QStringLiteral("Add Folder");
    }
    return {};
}

QString ProjectSheetView::takenLine(const QString& takenName) {
    return QStringLiteral("There is already a project called “") + takenName + QStringLiteral("”.");
}

bool ProjectSheetView::offersAddToTaken(const ProjectSheet& sheet, const UserProject& taken) {
    if (kindOf(sheet) != Kind::make) return false;
    const QString folder = folderOf(sheet)->key.rawValue();
    // none_of is true for an empty list, so a project without folder rules gets the offer too.
    return std::none_of(taken.folders.begin(), taken.folders.end(),
                        [&](const ProjectFolderRule& rule) { return rule.folder.rawValue() == folder; });
}

bool ProjectSheetView::includesExisting(bool switchedOn, std::optional<qint64> existing) {
    // An unknown count compares unequal to 0, so a switch that is on counts as on before the
    // answer comes: (true, unknown) gives true, (true, 0) gives false.
    return switchedOn && existing != 0;
}

ProjectSheetView::ProjectSheetView(WindowProjects& projects, UserProjects& userProjects, ProjectSheet sheet,
                                   QUndoStack* undo, QWidget* parent)
    : QDialog(parent)
    , m_projects(projects)
    , m_userProjects(userProjects)
    , m_sheet(std::move(sheet))
    , m_undo(undo) {
    setObjectName(QStringLiteral("projectSheet"));
    setFixedWidth(sheetWidth);
    const Kind kind = kindOf(m_sheet);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    // The dialog keeps to the layout's size hint, so it grows and shrinks as the taken row comes
    // and goes.
    column->setSizeConstraint(QLayout::SetFixedSize);

    m_title = plainLabel(this);
    QFont headline = m_title->font();
    headline.setWeight(QFont::DemiBold);
    headline.setPointSizeF(headline.pointSizeF() * 1.1);
    m_title->setFont(headline);
    m_title->setText(title(m_sheet, m_userProjects));
    setWindowTitle(m_title->text());
    column->addWidget(m_title);

    if (const std::optional<QString> text = explanation(m_sheet)) {
        m_explanation = plainLabel(this);
        m_explanation->setWordWrap(true);
        m_explanation->setForegroundRole(QPalette::PlaceholderText);
        m_explanation->setText(*text);
        // 420 less the two side margins of 20 leaves 380. The layout takes its size from its
        // contents, so the width set here and on the name field holds the sheet at sheetWidth.
        m_explanation->setFixedWidth(sheetWidth - 40);
        column->addWidget(m_explanation);
    }

    // m_name and the taken row stay null on an include sheet; follow, commit and addToTaken test
    // m_name before using them.
    if (kind != Kind::include) {
        auto* block = new QVBoxLayout;
        block->setSpacing(4);
        m_name = new QLineEdit(this);
        m_name->setObjectName(QStringLiteral("projectName"));
        m_name->setPlaceholderText(QStringLiteral("Name"));
        m_name->setFixedWidth(sheetWidth - 40);
        block->addWidget(m_name);
        m_takenRow = new QWidget(this);
        auto* takenRow = new QHBoxLayout(m_takenRow);
        takenRow->setContentsMargins(0, 0, 0, 0);
        takenRow->setSpacing(6);
        m_taken = plainLabel(m_takenRow);
        m_taken->setObjectName(QStringLiteral("takenName"));
        QFont caption = m_taken->font();
        caption.setPointSizeF(caption.pointSizeF() * 0.92);
        m_taken->setFont(caption);
        QPalette orange = m_taken->palette();
        orange.setColor(QPalette::WindowText, NamedColor::orange().resolved(palette()));
        m_taken->setPalette(orange);
        takenRow->addWidget(m_taken);
        m_addToTaken = new QPushButton(QStringLiteral("Add the Folder to It"), m_takenRow);
        m_addToTaken->setObjectName(QStringLiteral("addToTaken"));
        m_addToTaken->setFlat(true);
        m_addToTaken->setCursor(Qt::PointingHandCursor);
        m_addToTaken->setFont(caption);
        m_addToTaken->setStyleSheet(
            QStringLiteral("QPushButton { border: none; padding: 0px; color: palette(link); }"));
        // Push buttons in a dialog are auto-default, and with the focus on this one Return would
        // press it instead of the commit button.
        m_addToTaken->setAutoDefault(false);
        connect(m_addToTaken, &QPushButton::clicked, this, &ProjectSheetView::addToTaken);
        takenRow->addWidget(m_addToTaken);
        takenRow->addStretch(1);
        block->addWidget(m_takenRow);
        column->addLayout(block);
        // Return in the field reaches the default commit button, which does nothing while disabled.
        connect(m_name, &QLineEdit::textChanged, this, &ProjectSheetView::follow);
    }

    if (kind == Kind::make || kind == Kind::include) {
        m_include = new QCheckBox(this);
        m_include->setObjectName(QStringLiteral("includeExisting"));
        connect(m_include, &QCheckBox::toggled, this, &ProjectSheetView::follow);
        column->addWidget(m_include);
    }

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(m_cancel);
    m_commit = new QPushButton(commitTitle(m_sheet), this);
    m_commit->setObjectName(QStringLiteral("commit"));
    m_commit->setDefault(true);
    connect(m_commit, &QPushButton::clicked, this, &ProjectSheetView::commit);
    buttons->addWidget(m_commit);
    column->addLayout(buttons);

    // Prepare.
    switch (kind) {
    case Kind::fresh:
        // Setting the text or the check can emit signals that run follow, which uses m_commit, so
        // this step must come after all widgets exist.
        m_name->setText(offeredNameOf(m_sheet));
        break;
    case Kind::make:
        m_name->setText(folderOf(m_sheet)->name);
        m_include->setChecked(true);
        break;
    case Kind::rename:
        m_name->setText(m_userProjects.name(*projectOf(m_sheet)).value_or(QString()));
        break;
    case Kind::include:
        m_include->setChecked(false);
        break;
    }
    if (m_name) m_name->selectAll();
    // Needed besides the signals: an empty offered name changes no text, so without this call the
    // commit button would stay enabled.
    follow();
    // The task starts at once and runs on after the constructor returns; its result arrives
    // through m_existing and follow.
    if (kind == Kind::make || kind == Kind::include) count();
}

ProjectSheetView::~ProjectSheetView() = default;

QCoro::Task<> ProjectSheetView::count() {
    // Taken before the wait, since the dialog may be destroyed during it and no member may be read
    // until this watch has been asked.
    const auto alive = m_lifetime.watch();
    const std::optional<UserProjectID> besides =
        kindOf(m_sheet) == Kind::include ? projectOf(m_sheet) : std::nullopt;
    auto counting = m_projects.existingSessionCount(*folderOf(m_sheet), besides);
    const int counted = co_await std::move(counting);
    // An answer after the sheet closed goes with it.
    if (alive.isGone()) co_return;
    m_existing = counted;
    follow();
}

void ProjectSheetView::follow() {
    if (m_name) {
        const std::optional<UserProject> holder = taken(m_sheet, m_name->text(), m_userProjects);
        // The button's visibility is left alone when there is no holder, as hiding the row hides
        // it too.
        m_takenRow->setVisible(holder.has_value());
        if (holder) {
            m_taken->setText(takenLine(holder->name));
            m_addToTaken->setVisible(offersAddToTaken(m_sheet, *holder));
        }
        m_commit->setEnabled(canCommit(m_sheet, m_name->text(), m_userProjects));
    }
    if (m_include) {
        m_include->setText(existingTitle(m_existing));
        // Unknown also differs from 0, so the switch can be used while counting. A count of 0
        // disables it without clearing the check, which is why commit asks includesExisting rather
        // than the check box alone.
        m_include->setEnabled(m_existing != 0);
    }
}

void ProjectSheetView::commit() {
    const QString name = m_name ? m_name->text() : QString();
    // Checked again because commit can be called directly and the projects may have changed since
    // follow last ran.
    if (m_done || !canCommit(m_sheet, name, m_userProjects)) return;
    m_done = true;
    const bool existing = m_include && includesExisting(m_include->isChecked(), m_existing);
    switch (kindOf(m_sheet)) {
    case Kind::fresh:
        // The name goes over as typed; normalizing it above served only the check. With no folder
        // there are no earlier sessions to bring, hence the false.
        m_projects.createProject(name, std::nullopt, false, sessionsOf(m_sheet), m_undo);
        break;
    case Kind::make:
        m_projects.createProject(name, folderOf(m_sheet), existing, {}, m_undo);
        break;
    case Kind::rename:
        m_projects.renameProject(*projectOf(m_sheet), name, m_undo);
        break;
    case Kind::include:
        m_projects.includeFolder(*folderOf(m_sheet), *projectOf(m_sheet), existing, m_undo);
        break;
    }
    accept();
}

void ProjectSheetView::addToTaken() {
    if (!m_name) return;
    // Looked up afresh from the field's text rather than kept from follow, so the folder goes to
    // the project that holds the name now.
    const std::optional<UserProject> holder = taken(m_sheet, m_name->text(), m_userProjects);
    if (m_done || !holder || !offersAddToTaken(m_sheet, *holder)) return;
    m_done = true;
    // The switch as it stands: a count of nothing does not turn it off here.
    m_projects.includeFolder(*folderOf(m_sheet), holder->id, m_include && m_include->isChecked(), m_undo);
    accept();
}

} // namespace corvane
