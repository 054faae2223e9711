#pragma once

#include <QStringList>
#include <QWidget>

class QLineEdit;
class QToolButton;

namespace corvane {

// Where the person types the ssh destination of a computer to add, with a menu of the hosts of their ssh
// configuration beside it. Choosing a host replaces the text and submits nothing.
class DestinationField : public QWidget {
    Q_OBJECT

public:
    static constexpr auto prompt = "myserver, or user@192.0.2.10";
    static constexpr auto hostsLabel = "Hosts in your ssh config";

    explicit DestinationField(QWidget* parent = nullptr);

    QString text() const;
    // Leaves the cursor where it is when the text is the same.
    void setText(const QString& text);
    // The menu shows only while the list holds a host.
    void setHosts(const QStringList& hosts);
    QLineEdit* lineEdit() const { return m_edit; }
    QToolButton* hostsButton() const { return m_hosts; }

Q_SIGNALS:
    // The person's edit, or a host chosen from the menu.
    void textEdited(const QString& text);
    // Return in the field.
    void submitted();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* m_edit = nullptr;
    QToolButton* m_hosts = nullptr;
    QStringList m_hostList;
};

} // namespace corvane
