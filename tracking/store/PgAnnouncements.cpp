/*
 * Packs item names into newline-separated payloads, sends them with pg_notify, and parses a
 * received payload back. The writer and the reader share one format, first line what changed and
 * then one name a line, so they must change together.
 */
#include "store/PgAnnouncements.h"

#include "text/TextRules.h"

namespace store::pg {

std::vector<std::string> announcementPayloads(std::string_view what,
                                              const std::vector<std::u16string_view>& identifiers,
                                              std::size_t longest) {
    const std::string whole(what);
    std::vector<std::string> payloads;
    std::string payload = whole;
    for (const std::u16string_view identifier : identifiers) {
        const std::string named = text::toUtf8(identifier);
        // This name would not fit even a payload of its own, so the payloads built so far are
        // dropped too: the bare one covers their items.
        if (named.find('\n') != std::string::npos || whole.size() + 1 + named.size() > longest) {
            return {whole};
        }
        // With "noted" and a limit of 12, "abc" makes 9 bytes; "def" would make 13, so it starts a
        // second payload.
        if (payload.size() + 1 + named.size() > longest) {
            payloads.push_back(std::move(payload));
            payload = whole;
        }
        payload += '\n';
        payload += named;
    }
    payloads.push_back(std::move(payload));
    return payloads;
}

void announce(Connection& db, std::string_view what, const std::vector<std::u16string_view>& identifiers) {
    const std::vector<std::string> payloads = announcementPayloads(what, identifiers);
    std::vector<std::u16string> texts;
    texts.reserve(payloads.size());
    for (const std::string& payload : payloads) {
        texts.push_back(text::fromUtf8(payload));
    }
    // The ordinality keeps the payloads in the order built, which unnest alone does not promise to
    // the outer query.
    db.Query("SELECT pg_notify($1, p) FROM unnest($2::text[]) WITH ORDINALITY AS given (p, n) ORDER BY n",
             Params()
                 .Add(text::fromUtf8(std::string(kAnnouncementChannel)))
                 .AddArray(std::vector<std::u16string_view>(texts.begin(), texts.end())));
}

Announcement readAnnouncement(std::string_view payload) {
    Announcement read;
    std::size_t end = payload.find('\n');
    read.what = std::string(payload.substr(0, end));
    // Without a line break, end is npos: the whole payload became what, and no names are read.
    while (end != std::string_view::npos) {
        const std::size_t start = end + 1;
        end = payload.find('\n', start);
        const std::string_view line =
            payload.substr(start, end == std::string_view::npos ? end : end - start);
        if (!line.empty()) {
            read.identifiers.push_back(text::fromUtf8(line));
        }
    }
    return read;
}

} // namespace store::pg
