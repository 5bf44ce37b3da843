#pragma once

#include <memory>

class JobQueue;

// One of the places for jobs that may talk to the site at the same time, held by a running job. Letting
// go of it (Release, or destruction) lets the next waiting job start. An empty place holds nothing.
class JobPlace {
public:
    JobPlace() noexcept = default;
    explicit JobPlace(std::shared_ptr<JobQueue> queue) noexcept;
    ~JobPlace();
    JobPlace(JobPlace&& other) noexcept = default;
    JobPlace& operator=(JobPlace&& other) noexcept;
    JobPlace(const JobPlace&) = delete;
    JobPlace& operator=(const JobPlace&) = delete;

    // Lets go of the place; later calls do nothing. May start a waiting job on the calling thread.
    void Release() noexcept;

private:
    std::shared_ptr<JobQueue> Queue;
};
