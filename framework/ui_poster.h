// Hands work from a worker thread to the user-interface thread without waiting
// on either side. A UiPoster belongs to a QObject on the user-interface thread
// (usually a dialog); copies of it go to worker threads. Post() queues the work
// and returns at once; the work runs later on the user-interface thread. Once the
// owner is destroyed, Post() returns false and work still queued is dropped, so
// a worker may outlive the dialog it reports to. Work must not delete the owner
// directly (use deleteLater()).
#pragma once

#include <QObject>
#include <functional>
#include <memory>

namespace framework {

namespace detail {
struct PosterChannel;
}  // namespace detail

class UiPoster {
 public:
  // Created on the owner's thread. The poster closes when the owner is destroyed.
  explicit UiPoster(QObject* owner);

  // Thread-safe. Queues `work` to run on the owner's thread; false when the
  // owner is gone (the work is dropped).
  bool Post(std::function<void()> work) const;

  // Whether the owner still exists (may change right after the call).
  bool Open() const;

 private:
  std::shared_ptr<detail::PosterChannel> channel_;
};

}  // namespace framework
