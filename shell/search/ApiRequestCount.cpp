#include "search/ApiRequestCount.h"

#include <chrono>
#include <future>
#include <memory>

#include <QDateTime>

#include "store/ApiBook.h"

int TApiRequestCount::Take(const std::u16string& login, int wanted, int limit, bool force) {
    auto answer = std::make_shared<std::promise<int>>();
    std::future<int> granted = answer->get_future();
    const std::int64_t day = store::apiDayOf(QDateTime::currentSecsSinceEpoch());
    {
        const std::lock_guard lock(Mutex);
        if (!UseBook)
            return 0;
        // The task alone holds the promise: a store that drops the task unrun breaks it at once.
        UseBook([answer = std::move(answer), login, wanted, limit = force ? 0 : limit,
                 day](store::ApiBook* book) {
            answer->set_value(book ? book->TakeRequests(login, day, wanted, limit) : 0);
        });
    }
    int count = 0;
    try {
        // The store answers within milliseconds; a store that hangs stops the searches, not the window.
        if (granted.wait_for(std::chrono::seconds(30)) == std::future_status::ready)
            count = granted.get();
    } catch (const std::exception&) {
        count = 0; // the store failed, or dropped the task
    }
    if (!force && count < wanted)
        LimitReached = true;
    return count;
}

void TApiRequestCount::Close() {
    const std::lock_guard lock(Mutex);
    UseBook = nullptr;
}
