/*
 * Passes tasks from other threads to the desk's one thread and lets that thread wait on the queue
 * and a socket in a single poll. Push and Stop change the state under the mutex, then write a byte
 * to the wake pipe; the desk's thread goes round Sleep, Take, Done, and calls End when it leaves.
 * pushed_ and finished_ are running totals, so Done must be given the number of tasks that Take
 * handed out, or Flush would wait for the wrong moment.
 */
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
    if (::pipe2(abandon_, O_CLOEXEC | O_NONBLOCK) != 0) {
        // close may change errno, so it is saved first; the first pipe is closed by hand because a
        // destructor does not run when its constructor throws.
        const int error = errno;
        ::close(wake_[0]);
        ::close(wake_[1]);
        throw StoreFailure(std::string("cannot make the desk's pipe: ") + std::strerror(error));
    }
}

DeskQueue::~DeskQueue() {
    for (const int descriptor : {wake_[0], wake_[1], abandon_[0], abandon_[1]}) {
        ::close(descriptor);
    }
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
    // With 5 pushed and 3 finished this waits for 5; tasks pushed later do not lengthen the wait.
    const std::uint64_t target = pushed_;
    done_.wait(lock, [&] { return finished_ >= target; });
}

bool DeskQueue::WaitEnded(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return done_.wait_for(lock, timeout, [&] { return ended_; });
}

void DeskQueue::Abandon() {
    // Never read: once written, every wait on it ends at once.
    if (::write(abandon_[1], "a", 1) < 0) {
        // Written before, so readable already.
    }
}

void DeskQueue::End() {
    {
        const std::lock_guard lock(mutex_);
        ended_ = true;
    }
    done_.notify_all();
}

void DeskQueue::Sleep(int socket, int timeout) {
    // poll passes over a negative descriptor, so a socket of -1 leaves only the pipe to wait on.
    pollfd waits[2] = {{wake_[0], POLLIN, 0}, {socket, POLLIN, 0}};
    if (::poll(waits, 2, timeout) < 0 && errno != EINTR) {
        // Nothing to wait on: go round, as after a wake.
    }
    // Emptied before Take, so a byte written after this makes the next Sleep return at once;
    // several wakes may end as one.
    char drained[64];
    while (::read(wake_[0], drained, sizeof drained) > 0) {
    }
}

bool DeskQueue::Take(std::deque<DeskTask>& tasks) {
    const std::lock_guard lock(mutex_);
    // tasks must come in empty: whatever it held would land in queue_ and be taken again.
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
