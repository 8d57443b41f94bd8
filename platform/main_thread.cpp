#include "platform/main_thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

namespace velmora {

void runOnMainThread(QObject* context, std::function<void()> fn) {
    if (!context || !fn) return;
    // Qt drops calls queued to a receiver deleted before delivery; the guard
    // makes that promise ours instead of a detail of Qt's event bookkeeping.
    QPointer<QObject> guard(context);
    QMetaObject::invokeMethod(
        context,
        [guard, fn = std::move(fn)] {
            if (guard) fn();
        },
        Qt::QueuedConnection);
}

bool isMainThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

}  // namespace velmora
