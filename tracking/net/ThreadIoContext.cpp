#include "net/ThreadIoContext.h"

#include <optional>

namespace {

struct Slot {
    std::optional<boost::asio::io_context> context;
    int holders = 0;
    bool discarded = false;
};

Slot& threadSlot() {
    thread_local Slot slot;
    return slot;
}

boost::asio::io_context& acquire() {
    Slot& slot = threadSlot();
    if (!slot.context) {
        slot.context.emplace();
    }
    ++slot.holders;
    return *slot.context;
}

} // namespace

ThreadIoContext::ThreadIoContext() : context_(acquire()) {}

ThreadIoContext::~ThreadIoContext() {
    Slot& slot = threadSlot();
    if (--slot.holders == 0 && slot.discarded) {
        slot.context.reset();
        slot.discarded = false;
    }
}

void ThreadIoContext::discard() noexcept {
    threadSlot().discarded = true;
}
