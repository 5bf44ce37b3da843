#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

namespace store {
class ApiBook;
}

// Single access's requests counted in the store, per login and the operator's day, for the searches'
// threads: each takes its request before it goes out and waits for the store's answer (never the window
// thread). Shared by the window and every search that may still run; once the window closes it, every
// request is refused.
class TApiRequestCount {
public:
    using Book = std::function<void(std::function<void(store::ApiBook*)>)>;

    explicit TApiRequestCount(Book book) : UseBook(std::move(book)) {}

    // How many of wanted requests may go out for login now under limit (0: none), counted as taken;
    // force: they went out already and are counted whatever the limit. 0 when the store does not answer
    // within a while.
    int Take(const std::u16string& login, int wanted, int limit, bool force);
    void Close();

    // Whether a search stopped at the limit since the last call: the window says so once.
    bool TakeLimitReached() { return LimitReached.exchange(false); }

private:
    std::mutex Mutex;
    Book UseBook;
    std::atomic<bool> LimitReached{false};
};
