#include "store/DeskQueue.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace store {

DeskQueue::DeskQueue() {
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw StoreFailure(std::string("cannot make the desk's pipe: ") + std::strerror(errno));
    }
}

DeskQueue::~DeskQueue() {
    ::close(wake_[0]);
    ::close(wake_[1]);
}

void DeskQueue::Push(DeskTask task) {
    {
        const std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
        ++pushed_;
    }
    Wake();
}

void DeskQueue::Stop() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    Wake();
}

void DeskQueue::Flush() {
    std::unique_lock lock(mutex_);
    const std::uint64_t target = pushed_;
    done_.wait(lock, [&] { return finished_ >= target; });
}

void DeskQueue::Sleep(int socket, int timeout) {
    pollfd waits[2] = {{wake_[0], POLLIN, 0}, {socket, POLLIN, 0}};
    if (::poll(waits, 2, timeout) < 0 && errno != EINTR) {
        // Nothing to wait on: go round, as after a wake.
    }
    char drained[64];
    while (::read(wake_[0], drained, sizeof drained) > 0) {
    }
}

bool DeskQueue::Take(std::deque<DeskTask>& tasks) {
    const std::lock_guard lock(mutex_);
    tasks.swap(queue_);
    return stopping_;
}

bool DeskQueue::Done(std::uint64_t count) {
    bool more = false;
    {
        const std::lock_guard lock(mutex_);
        finished_ += count;
        more = !queue_.empty();
    }
    done_.notify_all();
    return more;
}

void DeskQueue::Wake() {
    if (::write(wake_[1], "t", 1) < 0) {
        // The pipe is full: the thread wakes all the same.
    }
}

} // namespace store
