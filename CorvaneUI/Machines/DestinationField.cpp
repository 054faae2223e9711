#include "CorvaneUI/Machines/DestinationField.h"

#include "CorvaneUI/Look/SymbolIcons.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

namespace corvane {

DestinationField::DestinationField(QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("destinationEdit"));
    m_edit->setAccessibleName(QStringLiteral("Destination"));
    m_edit->setPlaceholderText(QString::fromUtf8(prompt));
    m_edit->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    row->addWidget(m_edit, 1, Qt::AlignVCenter);
    m_hosts = new QToolButton(this);
    m_hosts->setObjectName(QStringLiteral("destinationHosts"));
    m_hosts->setAutoRaise(true);
    m_hosts->setPopupMode(QToolButton::InstantPopup);
    // No arrow of the style's: the chevron is the button.
    m_hosts->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    m_hosts->setIcon(SymbolIcons::icon(QStringLiteral("chevron.down"), palette().color(QPalette::ButtonText)));
    m_hosts->setToolTip(QString::fromUtf8(hostsLabel));
    m_hosts->setAccessibleName(QString::fromUtf8(hostsLabel));
    m_hosts->setMenu(new QMenu(m_hosts));
    m_hosts->setVisible(false);
    row->addWidget(m_hosts, 0, Qt::AlignVCenter);
    connect(m_edit, &QLineEdit::textEdited, this, &DestinationField::textEdited);
    m_edit->installEventFilter(this);
}

bool DestinationField::eventFilter(QObject* watched, QEvent* event) {
    // Return submits here and goes no further: the dialog's default button would run it a second time.
    if (watched == m_edit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Q_EMIT submitted();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QString DestinationField::text() const {
    return m_edit->text();
}

void DestinationField::setText(const QString& text) {
    if (m_edit->text() != text) m_edit->setText(text);
}

void DestinationField::setHosts(const QStringList& hosts) {
    if (hosts == m_hostList) return;
    m_hostList = hosts;
    QMenu* menu = m_hosts->menu();
    menu->clear();
    for (const QString& host : hosts) {
        // A "&" would mark a shortcut and vanish: doubled, every name shows as written.
        QAction* action = menu->addAction(QString(host).replace(u'&', QStringLiteral("&&")));
        connect(action, &QAction::triggered, this, [this, host] {
            m_edit->setText(host);
            Q_EMIT textEdited(host);
        });
    }
    m_hosts->setVisible(!hosts.isEmpty());
}

} // namespace corvane
