#pragma once

#include <cstddef>
#include <memory>

// A worker that runs its body once on a thread of its own and then deletes itself. Everything the body
// needs is set before Start, so the thread start hands it over; nobody waits for the thread, keeps a
// reference to the worker or deletes it.
//
// Threads are reused: a thread whose worker has ended waits a while for the next worker instead of
// ending, so a worker may run on a thread that ran others before. It still has the thread to itself
// while it runs, and any number of workers run at once, each on its own thread. A worker keeps its
// state in itself, never in the thread; what a thread keeps between workers (an I/O context, charset
// converters) must carry nothing of one worker over to the next.
class WorkerThread {
public:
    virtual ~WorkerThread() = default;
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Hands worker to the thread that ended a worker most recently and waits for another, or to a new
    // thread (normal priority, detached) when none waits. The thread owns the worker from then on and
    // destroys it as soon as Execute returns. Throws std::system_error (worker destroyed unrun) when no
    // thread can be created.
    static void Start(std::unique_ptr<WorkerThread> worker);

    // Threads created since the process started, and threads waiting for a worker now.
    static std::size_t ThreadsCreated();
    static std::size_t IdleThreads();

protected:
    WorkerThread() = default;

    // The thread body. Must not throw: an exception that leaves it ends the process.
    virtual void Execute() = 0;

private:
    class Pool;

    // Runs Execute, then deletes the worker.
    static void Run(std::unique_ptr<WorkerThread> worker) noexcept;
};
