#include "MacHostApp/Controller/QtEventLoopContext.hpp"

#include <QCoreApplication>
#include <QObject>

namespace MacHostApp {
namespace {

QEvent::Type workEventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

} // namespace

static_assert(asio::execution::is_executor<QtEventLoopContext::executor_type>::value);

QtEventLoopContext::WorkEvent::WorkEvent() : QEvent(workEventType()) {}

// Runs each work event it receives; deleting it removes the events still queued for it.
class QtEventLoopContext::Receiver final : public QObject {
public:
    bool event(QEvent* event) override {
        if (event->type() != workEventType()) return QObject::event(event);
        static_cast<WorkEvent*>(event)->run();
        return true;
    }
};

QtEventLoopContext::QtEventLoopContext() : receiver_(std::make_unique<Receiver>()) {}

QtEventLoopContext::~QtEventLoopContext() {
    close();
    // Services of the base class may still refer to the executor; they go before the rest.
    shutdown();
    destroy();
}

void QtEventLoopContext::close() {
    std::unique_ptr<Receiver> closing;
    {
        std::lock_guard lock(mutex_);
        closing = std::move(receiver_);
    }
    // Outside the lock: work destroyed here may post again (it is then destroyed at once).
    closing.reset();
}

void QtEventLoopContext::submit(std::unique_ptr<WorkEvent> work) {
    std::lock_guard lock(mutex_);
    if (!receiver_) return;
    QCoreApplication::postEvent(receiver_.get(), work.release());
}

} // namespace MacHostApp
