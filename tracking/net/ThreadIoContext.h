#pragma once

#include <boost/asio/io_context.hpp>

// The I/O context of the calling thread, lent to the clients made on it. A job has its thread to itself
// and the threads that run jobs are reused, so one context per thread serves the thread's jobs one after
// another instead of an epoll instance, an event descriptor and a timer descriptor set up and torn down
// for each job; the name-lookup thread that the context starts for a host name lives as long, too.
// Every step of a client runs the context until its own operation has completed and then runs what is
// left ready, so a client leaves nothing in it for the next.
class ThreadIoContext {
public:
    ThreadIoContext();
    // The last holder of a context marked by discard destroys it; the thread's next client gets a new one.
    ~ThreadIoContext();
    ThreadIoContext(const ThreadIoContext&) = delete;
    ThreadIoContext& operator=(const ThreadIoContext&) = delete;

    boost::asio::io_context& get() { return context_; }

    // For a step that ended by an exception: completions of its operations may still wait in the
    // context, bound to a stack frame that is gone, so the context must never run again.
    void discard() noexcept;

private:
    boost::asio::io_context& context_;
};
