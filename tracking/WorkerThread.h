#pragma once

#include <memory>

// A worker that runs its body once on a thread of its own and then deletes itself. Everything the body
// needs is set before Start, so the thread start hands it over; nobody waits for the thread, keeps a
// reference to the worker or deletes it.
class WorkerThread {
public:
    virtual ~WorkerThread() = default;
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Starts worker's thread at normal priority, detached; the thread owns the worker from then on and
    // destroys it as soon as Execute returns. Throws std::system_error (worker destroyed unrun) when no
    // thread can be created.
    static void Start(std::unique_ptr<WorkerThread> worker);

protected:
    WorkerThread() = default;

    // The thread body. Must not throw: an exception that leaves it ends the process.
    virtual void Execute() = 0;

private:
    // The thread's entry: runs Execute, then deletes the worker.
    static void* Run(void* worker) noexcept;
};
