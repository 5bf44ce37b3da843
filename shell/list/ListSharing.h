#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// What the list's own classes ask of a list shared with other desks, so that they need not know the
// desk that does the sharing: whether the database answers, the user's new entries and searches told, and
// the claims of due entries.
class TListSharing {
public:
    virtual ~TListSharing() = default;

    enum class Link {
        none,       // no shared database: the desk's own list only
        connecting, // set, not answered yet
        online,
        away,  // does not answer: the desk works on its copy and tries again
        newer, // set up by a newer program: left alone, as if it did not answer
    };

    virtual Link State() const = 0;
    bool Shared() const { return State() != Link::none; }
    bool Online() const { return State() == Link::online; }
    // Shared, but the database cannot be used now: the desk works on its copy.
    bool Away() const { return State() == Link::away || State() == Link::newer; }
    // How long a claim holds: a desk that dies loses its claims then.
    virtual std::chrono::seconds Lease() const = 0;

    // Entries the user added or removed.
    virtual void Add(const std::vector<std::u16string>& keys) = 0;
    virtual void Remove(const std::vector<std::u16string>& keys) = 0;
    // The note the user gave an entry.
    virtual void SetNote(const std::u16string& key, const std::u16string& note) = 0;
    // Searches the user asked for at this desk: no other desk claims their entries meanwhile.
    virtual void Hold(const std::vector<std::u16string>& keys) = 0;
    // Claims up to limit entries due an interval after their last search (none: only those never
    // searched) and passes them to claimed on the window's thread; nothing while the database is away.
    virtual void ClaimDue(int limit, std::optional<std::chrono::minutes> interval,
                          std::function<void(const std::vector<std::u16string>&)> claimed) = 0;
};
