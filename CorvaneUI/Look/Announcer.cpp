#include "CorvaneUI/Look/Announcer.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

namespace corvane {

namespace {

// The hidden object whose name carries the message; one for the program, made on first use.
QWidget* messageCarrier() {
    static QPointer<QWidget> carrier;
    if (!carrier) {
        carrier = new QWidget;
        carrier->setObjectName(QStringLiteral("announcement"));
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, carrier, &QObject::deleteLater);
    }
    return carrier;
}

void post(const QString& text) {
    QWidget* carrier = messageCarrier();
    carrier->setAccessibleName(text);
    QAccessibleEvent alert(carrier, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

} // namespace

Announcer Announcer::voiceOver() {
    return {.announce = [](const QString& text) {
        if (text.isEmpty() || !qApp) return;
        QMetaObject::invokeMethod(qApp, [text] { post(text); }, Qt::QueuedConnection);
    }};
}

} // namespace corvane
