#include "framework/ui_poster.h"

#include <QCoreApplication>
#include <QEvent>
#include <deque>
#include <mutex>

namespace framework {

namespace detail {

// Work waits in the channel's queue; one event at a time tells the receiver to
// run what is queued. Every hand-over between the threads goes through the
// channel's mutex: a worker queues and posts while holding it, and the
// receiver takes it before it looks at the event or the queue.
struct PosterChannel {
  std::mutex mutex;
  QObject* receiver = nullptr;              // guarded by mutex; null once the owner is gone
  std::deque<std::function<void()>> queue;  // guarded by mutex
  bool drainPosted = false;                 // guarded by mutex: an event to the receiver is on its way
};

}  // namespace detail

namespace {

QEvent::Type DrainEventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

// Lives on the owner's thread as the owner's child, so Qt deletes it with the
// owner. Its destructor closes the channel under the mutex, so no worker queues
// work for it once it is going; Qt discards the events still addressed to it.
class Receiver final : public QObject {
 public:
  Receiver(QObject* owner, std::shared_ptr<detail::PosterChannel> channel)
      : QObject(owner), channel_(std::move(channel)) {}

  ~Receiver() override {
    std::deque<std::function<void()>> dropped;
    {
      const std::lock_guard<std::mutex> lock(channel_->mutex);
      channel_->receiver = nullptr;
      dropped.swap(channel_->queue);
    }
  }

  bool event(QEvent* event) override {
    std::deque<std::function<void()>> work;
    bool drain = false;
    {
      const std::lock_guard<std::mutex> lock(channel_->mutex);
      drain = event->type() == DrainEventType();
      if (drain) {
        work.swap(channel_->queue);
        channel_->drainPosted = false;
      }
    }
    if (!drain) return QObject::event(event);
    for (std::function<void()>& item : work) item();
    return true;
  }

 private:
  const std::shared_ptr<detail::PosterChannel> channel_;
};

}  // namespace

UiPoster::UiPoster(QObject* owner) : channel_(std::make_shared<detail::PosterChannel>()) {
  if (owner == nullptr) return;
  auto* receiver = new Receiver(owner, channel_);
  const std::lock_guard<std::mutex> lock(channel_->mutex);
  channel_->receiver = receiver;
}

bool UiPoster::Post(std::function<void()> work) const {
  const std::lock_guard<std::mutex> lock(channel_->mutex);
  if (channel_->receiver == nullptr) return false;
  channel_->queue.push_back(std::move(work));
  if (!channel_->drainPosted) {
    channel_->drainPosted = true;
    QCoreApplication::postEvent(channel_->receiver, new QEvent(DrainEventType()));
  }
  return true;
}

bool UiPoster::Open() const {
  const std::lock_guard<std::mutex> lock(channel_->mutex);
  return channel_->receiver != nullptr;
}

}  // namespace framework
