#include "platform/main_thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace velmora {

namespace {

// Qt's event queue orders the posting thread before the receiving one (it
// locks the receiver's queue on both sides), but those locks live in Qt's
// uninstrumented code, so ThreadSanitizer does not see that order and takes
// every value handed over for a race. Under ThreadSanitizer the hop tells it
// about the order Qt keeps: a release once the call is stored in Qt's slot
// object, an acquire before the call is read on the receiving side.
#if defined(__SANITIZE_THREAD__)
char hopOrder;
void hopReleased() { __tsan_release(&hopOrder); }
void hopAcquired() { __tsan_acquire(&hopOrder); }
#else
void hopReleased() {}
void hopAcquired() {}
#endif

class PostedCall {
public:
    PostedCall(QObject* context, std::function<void()> fn) : guard_(context), fn_(std::move(fn)) {}
    // The last move stores the call in Qt's slot object, before Qt queues it.
    PostedCall(PostedCall&& other) noexcept : guard_(std::move(other.guard_)), fn_(std::move(other.fn_)) {
        hopReleased();
    }
    PostedCall(const PostedCall&) = delete;
    PostedCall& operator=(const PostedCall&) = delete;
    PostedCall& operator=(PostedCall&&) = delete;
    // Also on the receiving side when Qt drops the call undelivered.
    ~PostedCall() { hopAcquired(); }

    // The posting thread may hold the last reference to Qt's slot object and
    // destroy the call (and what it captured) after it ran here: the release
    // orders that destruction after the run.
    void operator()() {
        hopAcquired();
        if (guard_) fn_();
        hopReleased();
    }

private:
    // Qt drops calls queued to a receiver deleted before delivery; the guard
    // makes that promise ours instead of a detail of Qt's event bookkeeping.
    QPointer<QObject> guard_;
    std::function<void()> fn_;
};

}  // namespace

void runOnMainThread(QObject* context, std::function<void()> fn) {
    if (!context || !fn) return;
    QMetaObject::invokeMethod(context, PostedCall(context, std::move(fn)), Qt::QueuedConnection);
}

bool isMainThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

}  // namespace velmora
