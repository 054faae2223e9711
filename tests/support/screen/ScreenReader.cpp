/*
 * Reads another process's accessibility tree over D-Bus. The constructor asks the session bus for
 * the accessibility bus's address, connects there and questions the registry; m_bus is set only
 * after all of that worked, and the other methods test it first. Each reading then finds the
 * application by its process id and walks down from its root, level by level. The find overloads
 * and describe work on the list that walk returns. Nothing is cached, so every call sees the tree
 * as it is then and pays for a full walk.
 */
#include "support/screen/ScreenReader.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QUuid>

namespace corvane::test {

namespace {

const QString accessible = QStringLiteral("org.a11y.atspi.Accessible");
const QString rootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
// Applies to each call on its own, not to a whole walk, which may take longer.
constexpr int answerLimit = 10000; // ms
// AT-SPI's state bits.
constexpr int enabledState = 8;
constexpr int checkedState = 4;
constexpr int focusedState = 12;
constexpr int selectedState = 23;
constexpr int showingState = 25;

// An object's address on the bus: the connection that owns it and its path there. The path alone
// is not enough, since applications use the same root path.
struct Reference {
    QString service;
    QString path;
};

// Unpacks an array of (service, path) structures. An error reply or one without arguments gives an
// empty list, so a node that vanished during a walk simply has no children.
QList<Reference> references(const QDBusMessage& reply) {
    QList<Reference> found;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return found;
    // Const matters here: it selects the reading overloads of beginStructure and endStructure,
    // where a non-const argument would pick the writing ones.
    const QDBusArgument argument = reply.arguments().at(0).value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        QString service;
        QDBusObjectPath path;
        argument.beginStructure();
        argument >> service >> path;
        argument.endStructure();
        found.append({service, path.path()});
    }
    argument.endArray();
    return found;
}

QList<uint> words(const QDBusMessage& reply) {
    QList<uint> found;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return found;
    const QVariant value = reply.arguments().at(0);
    // The array can arrive still marshalled or already turned into a list, so both forms are read;
    // any other type leaves the result empty.
    if (value.canConvert<QDBusArgument>()) {
        const QDBusArgument argument = value.value<QDBusArgument>();
        argument.beginArray();
        while (!argument.atEnd()) {
            uint word = 0;
            argument >> word;
            found.append(word);
        }
        argument.endArray();
    } else if (value.canConvert<QList<uint>>()) {
        found = value.value<QList<uint>>();
    }
    return found;
}

// The states are a bit set spread over 32-bit words: bit 25 is tested in word 0 with 1 << 25, and
// bit 40 would be bit 8 of word 1. A missing word counts as unset, so a failed GetState reads as
// an element with no states, not even showing.
bool hasState(const QList<uint>& states, int bit) {
    const int word = bit / 32;
    return word < states.size() && (states.at(word) & (1u << (bit % 32)));
}

// An error gives an empty string, which is how an element without the Text interface ends up with
// empty text.
QString firstText(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return reply.arguments().at(0).toString();
}

// Expects one structure of four integers: x, y, width, height. A failed call gives a null
// rectangle.
QRect extents(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    const QDBusArgument argument = reply.arguments().at(0).value<QDBusArgument>();
    int x = 0, y = 0, width = 0, height = 0;
    argument.beginStructure();
    argument >> x >> y >> width >> height;
    argument.endStructure();
    return QRect(x, y, width, height);
}

// The reply to Properties.Get wraps its value in a D-Bus variant, which has to be unwrapped before
// the string can be read.
QString property(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return reply.arguments().at(0).value<QDBusVariant>().variant().toString();
}

} // namespace

// The text appears only when it adds something to the name: a field "Search" holding "abc" gives
// text "Search" [abc] at 10,20 200x24, while a label whose text equals its name gets no brackets.
QString AccessibleElement::where() const {
    return QStringLiteral("%1 \"%2\"%3 at %4,%5 %6x%7")
        .arg(role, name, text.isEmpty() || text == name ? QString() : QStringLiteral(" [%1]").arg(text))
        .arg(screen.x())
        .arg(screen.y())
        .arg(screen.width())
        .arg(screen.height());
}

ScreenReader::ScreenReader() {
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected()) {
        m_problem = QStringLiteral("no session bus");
        return;
    }
    // Asking for the bus's address starts it.
    const QDBusMessage address = session.call(
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
        QDBus::Block, answerLimit);
    if (address.type() != QDBusMessage::ReplyMessage || address.arguments().isEmpty()) {
        m_problem = QStringLiteral("the accessibility bus did not start: ") + address.errorMessage();
        return;
    }
    // Qt keeps connections by name and hands back the existing one for a known name. A fresh UUID
    // keeps two readers apart, so that destroying one does not disconnect the other.
    m_connectionName = QStringLiteral("screen-reader-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDBusConnection bus = QDBusConnection::connectToBus(address.arguments().at(0).toString(), m_connectionName);
    if (!bus.isConnected()) {
        m_problem = QStringLiteral("the accessibility bus does not take a connection: ") + bus.lastError().message();
        return;
    }
    // The registry is started by the first question to it; a program that starts later joins it.
    const QDBusMessage registry = bus.call(
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.atspi.Registry"), rootPath, accessible,
                                       QStringLiteral("GetChildren")),
        QDBus::Block, answerLimit);
    if (registry.type() != QDBusMessage::ReplyMessage) {
        m_problem = QStringLiteral("the accessibility registry did not answer: ") + registry.errorMessage();
        return;
    }
    // Set last, so isReady() holds only once the registry has answered; each earlier return leaves
    // a reason in m_problem instead.
    m_bus = bus;
}

ScreenReader::~ScreenReader() {
    if (m_bus) QDBusConnection::disconnectFromBus(m_connectionName);
}

namespace {

// The registered application whose connection to the bus is the process's.
std::optional<Reference> applicationOf(const QDBusConnection& bus, qint64 process) {
    // The registry's children are the applications that have joined, asked for anew each time, so
    // a program that joins later is found by a later call.
    const QDBusMessage children = bus.call(
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.atspi.Registry"), rootPath, accessible,
                                       QStringLiteral("GetChildren")),
        QDBus::Block, answerLimit);
    for (const Reference& application : references(children)) {
        QDBusMessage owner = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"));
        // The question goes to the accessibility bus's own daemon, because the service name
        // belongs to that bus and not to the session bus. An application that has left in the
        // meantime gives an error reply and is passed over.
        owner << application.service;
        const QDBusMessage answer = bus.call(owner, QDBus::Block, answerLimit);
        if (answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty() &&
            answer.arguments().at(0).toLongLong() == process)
            return application;
    }
    return std::nullopt;
}

} // namespace

bool ScreenReader::hasApplication(qint64 process) const {
    return m_bus && applicationOf(*m_bus, process).has_value();
}

// Walks breadth first: all windows come before their children, and those before their
// grandchildren. The application's root is the starting point but is not in the list.
QList<AccessibleElement> ScreenReader::showing(qint64 application) const {
    QList<AccessibleElement> shown;
    if (!m_bus) return shown;
    const std::optional<Reference> root = applicationOf(*m_bus, application);
    if (!root) return shown;
    const QDBusConnection& bus = *m_bus;
    // Returns without waiting for the answer, which lets a whole level's questions be under way
    // together.
    const auto ask = [&bus](const Reference& node, const QString& interface, const QString& method,
                            const QVariantList& arguments = {}) {
        QDBusMessage call = QDBusMessage::createMethodCall(node.service, node.path, interface, method);
        call.setArguments(arguments);
        return bus.asyncCall(call, answerLimit);
    };
    // One node's unanswered questions, with the name of the top-level window it lies in. That name
    // is empty for the root and for the windows themselves.
    struct Pending {
        Reference node;
        QString window;
        QDBusPendingCall children, states, role, name, description, box, text;
    };
    // A level of the tree at a time, every question of the level asked at once: the program answers them in
    // one turn of its event loop instead of one a turn.
    QList<std::pair<Reference, QString>> level{{*root, QString()}};
    // The bound is tested between levels only, so the list can end above 20000 by what the last
    // level adds.
    while (!level.isEmpty() && shown.size() < 20000) {
        QList<Pending> asked;
        for (const auto& [node, window] : level)
            asked.append(Pending{
                node, window, ask(node, accessible, QStringLiteral("GetChildren")),
                ask(node, accessible, QStringLiteral("GetState")), ask(node, accessible, QStringLiteral("GetRoleName")),
                // One property at a time: Qt 6.4 crashes on GetAll of its application's root.
                ask(node, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                    {accessible, QStringLiteral("Name")}),
                ask(node, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                    {accessible, QStringLiteral("Description")}),
                ask(node, QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GetExtents"), {0u}),
                ask(node, QStringLiteral("org.a11y.atspi.Text"), QStringLiteral("GetText"), {0, -1})});
        // Emptied only after each node was copied into asked; the loop below fills it with the
        // next level.
        level.clear();
        for (Pending& pending : asked) {
            for (QDBusPendingCall* call :
                 {&pending.children, &pending.states, &pending.role, &pending.name, &pending.description, &pending.box,
                  &pending.text})
                call->waitForFinished();
            // Each call has finished by now, with an answer, an error or a timeout, so reply() can
            // be read.
            const QList<uint> states = words(pending.states.reply());
            const bool isRoot = pending.node.path == root->path;
            // Skipping here also drops everything below the element, as its children are never
            // queued. The root is exempt, or a root without the showing state would hide the whole
            // program.
            if (!isRoot && !hasState(states, showingState)) continue;
            AccessibleElement element{.role = firstText(pending.role.reply()),
                                      .name = property(pending.name.reply()),
                                      .description = property(pending.description.reply()),
                                      .text = firstText(pending.text.reply()),
                                      .screen = extents(pending.box.reply()),
                                      .focused = hasState(states, focusedState),
                                      .enabled = hasState(states, enabledState),
                                      .checked = hasState(states, checkedState),
                                      .selected = hasState(states, selectedState),
                                      .window = pending.window,
                                      .service = pending.node.service,
                                      .path = pending.node.path};
            // The application's children are its top-level windows.
            const QString window = pending.window.isEmpty() && !isRoot ? element.name : pending.window;
            // Traced for a window "Editor" with a button: the root passes on an empty name, the
            // window therefore counts as top level and takes its own name, and the button receives
            // "Editor" and is not top level.
            if (!isRoot) {
                element.window = window;
                element.topLevel = pending.window.isEmpty();
                shown.append(element);
            }
            for (const Reference& child : references(pending.children.reply()))
                level.append({child, window});
        }
    }
    return shown;
}

std::optional<AccessibleElement>
ScreenReader::find(qint64 application, const std::function<bool(const AccessibleElement&)>& match) const {
    // The whole tree is read before the first test; among several matches the one nearest the root
    // wins.
    for (const AccessibleElement& element : showing(application))
        if (match(element)) return element;
    return std::nullopt;
}

std::optional<AccessibleElement> ScreenReader::find(qint64 application, const QString& role,
                                                    const QString& words, bool partial) const {
    // With partial set, empty words match any element of the role, since each string contains the
    // empty one. Without it, they match elements whose name or text is empty.
    return find(application, [&](const AccessibleElement& element) {
        if (!role.isEmpty() && element.role != role) return false;
        for (const QString& said : {element.name, element.text})
            if (partial ? said.contains(words) : said == words) return true;
        return false;
    });
}

// Tells a missing bus from an empty reading; a process that never joined the registry falls under
// the second.
QString ScreenReader::describe(qint64 application) const {
    if (!m_bus) return QStringLiteral("(no accessibility bus: %1)").arg(m_problem);
    QStringList lines;
    for (const AccessibleElement& element : showing(application))
        lines << element.where();
    return lines.isEmpty() ? QStringLiteral("(process %1 shows nothing to a screen reader)").arg(application)
                           : lines.join(u'\n');
}

} // namespace corvane::test
