#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "store/PgConnection.h"

// What the shared database announces to the desks that listen (PostgreSQL's NOTIFY), and how a listener
// reads it back. One channel carries every change, so that a desk needs one listening connection.
namespace store::pg {

// The channel of every announcement.
constexpr std::string_view kAnnouncementChannel = "rpo_tracker_list";

// What changed. The list's own changes name no items: a desk reads the whole list again.
namespace announced {
constexpr std::string_view added = "added";
constexpr std::string_view removed = "removed";
constexpr std::string_view claimed = "claimed";
constexpr std::string_view released = "released";
// Items whose note, or whose status (a search ended), changed: the payload names them.
constexpr std::string_view noted = "noted";
constexpr std::string_view recorded = "recorded";
} // namespace announced

// PostgreSQL refuses a payload of 8000 bytes or more.
constexpr std::size_t kLongestPayload = 7999;

// The payloads that announce what of the items: what, then each identifier on a line of its own (no
// identifier holds a line break), split into as many payloads as the limit asks. When an identifier
// cannot be named (a line break in it, or too long for any payload), one payload of what alone stands for
// all of them: every item may have changed.
std::vector<std::string> announcementPayloads(std::string_view what,
                                              const std::vector<std::u16string_view>& identifiers,
                                              std::size_t longest = kLongestPayload);

// Announces what of the items in one statement, within the caller's transaction so that it goes out
// with the commit, or not at all.
void announce(Connection& db, std::string_view what,
              const std::vector<std::u16string_view>& identifiers = {});

// A payload read back.
struct Announcement {
    std::string what;
    std::vector<std::u16string> identifiers;
    // No items named: for noted and recorded, every item may have changed.
    bool everything() const { return identifiers.empty(); }
};
Announcement readAnnouncement(std::string_view payload);

} // namespace store::pg
