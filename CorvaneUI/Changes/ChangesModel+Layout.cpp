/*
 * Holds the layout of the changes section, meaning its share of the height, its folding and that
 * of its groups, and moves the selection through the rows that are drawn. User changes go through
 * setters that mark the model as touched and call onStateChange only when a value really changes.
 * saving writes the state and restore reads it back, but only while the model is untouched.
 */
#include "CorvaneUI/Changes/ChangesModel.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

// saving and restore share these keys, so renaming one leaves state saved earlier unread.
const QString fractionKey = QStringLiteral("changesFraction");
const QString foldedKey = QStringLiteral("changesFolded");
const QString groupsKey = QStringLiteral("foldedChangeGroups");

double clampedFraction(double fraction) {
    return std::clamp(fraction, ChangesModel::minimumFraction, ChangesModel::maximumFraction);
}

} // namespace

// Rows of folded groups are missing here, which keeps moveSelection and openSelection from
// reaching a hidden row.
QList<ChangesModel::Row> ChangesModel::visibleRows() const {
    const QSet<Group> folded = m_foldedGroups.value();
    QList<Row> rows;
    for (const Section& section : m_sections.value())
        if (!folded.contains(section.group)) rows += section.drawn();
    return rows;
}

void ChangesModel::moveSelection(int offset) {
    const QList<Row> rows = visibleRows();
    if (rows.isEmpty()) return;
    const std::optional<RowID> selected = m_selection.value();
    qsizetype index = -1;
    if (selected)
        for (qsizetype i = 0; i < rows.size() && index < 0; ++i)
            if (rows[i].id() == *selected) index = i;
    // With nothing selected, or the selected row not visible, moving up starts at the last row and
    // moving down at the first.
    if (index < 0) {
        m_selection = offset < 0 ? rows.last().id() : rows.first().id();
        return;
    }
    // The move stops at the ends: from index 3 of 5 rows, an offset of 4 gives 7, clamped to 4.
    const qsizetype target = std::clamp<qsizetype>(index + offset, 0, rows.size() - 1);
    if (target != index) m_selection = rows[target].id();
}

void ChangesModel::touch() {
    m_touched = true;
}

void ChangesModel::setFraction(double fraction) {
    touch();
    const double clamped = clampedFraction(fraction);
    // The comparison follows the clamping, so dragging on past a limit reports nothing, and
    // neither do steps of 0.001 or less.
    if (std::abs(clamped - m_fraction.value()) <= 0.001) return;
    m_fraction = clamped;
    if (onStateChange) onStateChange();
}

void ChangesModel::setFolded(bool folded) {
    touch();
    if (folded == m_isFolded.value()) return;
    m_isFolded = folded;
    if (onStateChange) onStateChange();
}

void ChangesModel::toggleGroup(Group group) {
    touch();
    QSet<Group> folded = m_foldedGroups.value();
    // remove returns true only if the group was folded, so it both tests and unfolds.
    if (folded.remove(group)) {
        m_foldedGroups = folded;
    } else {
        folded.insert(group);
        m_foldedGroups = folded;
        // Folding hides the group's rows, so a selection among them is dropped.
        if (const auto selected = m_selection.value(); selected && selected->group == group)
            m_selection = std::nullopt;
    }
    if (onStateChange) onStateChange();
}

void ChangesModel::toggleShown() {
    if (isShown()) {
        setFolded(true);
        return;
    }
    if (!m_panelVisible.value() && m_window.setPanelVisible) m_window.setPanelVisible(true);
    setFolded(false);
}

// The tree's minimum comes before the section's. If the minimums were 100 for the tree and 80 for
// the section, a height of 150 would leave room for 50, and the section would get 50 whatever the
// fraction.
double ChangesModel::sectionHeight(double fraction, double height) {
    const double room = std::max(0.0, height - treeMinimumHeight);
    const double least = std::min(room, sectionMinimumHeight);
    double section = fraction * height;
    if (section <= least) section = least;
    return std::min(room, section);
}

// State that arrives after the user has changed something must not overwrite that change. Missing
// values or ones of the wrong type leave the current ones in place, and unknown group names are
// skipped.
void ChangesModel::restore(const QJsonObject& state) {
    if (m_touched) return;
    if (const QJsonValue fraction = state.value(fractionKey); fraction.isDouble())
        m_fraction = clampedFraction(fraction.toDouble());
    if (const QJsonValue folded = state.value(foldedKey); folded.isBool()) m_isFolded = folded.toBool();
    if (const QJsonValue groups = state.value(groupsKey); groups.isArray()) {
        QSet<Group> folded;
        for (const QJsonValue& name : groups.toArray())
            if (const auto group = fromRaw<Group>(name.toString())) folded.insert(*group);
        m_foldedGroups = folded;
    }
}

void ChangesModel::saving(QJsonObject& state) const {
    state.insert(fractionKey, m_fraction.value());
    state.insert(foldedKey, m_isFolded.value());
    QStringList names;
    for (Group group : m_foldedGroups.value())
        names.append(corvane::toRaw(group));
    // The object may already hold groups from an earlier save, so the key is removed when none is
    // folded.
    if (names.isEmpty()) {
        state.remove(groupsKey);
        return;
    }
    // The set's order varies, and sorting makes equal states save equally.
    names.sort();
    state.insert(groupsKey, QJsonArray::fromStringList(names));
}

} // namespace corvane
