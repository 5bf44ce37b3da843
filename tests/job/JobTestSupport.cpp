#include "JobTestSupport.h"

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "text/TextRules.h"

std::string russianBytes(std::u16string_view text) {
    std::string bytes;
    for (const char16_t c : text) {
        if (c < 0x80) {
            bytes += static_cast<char>(c);
        } else if (c >= u'А' && c <= u'я') {
            bytes += static_cast<char>(0xC0 + (c - u'А'));
        } else if (c == u'Ё') {
            bytes += '\xA8';
        } else if (c == u'ё') {
            bytes += '\xB8';
        } else {
            bytes += '?';
        }
    }
    return bytes;
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::optional<std::string> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::u16string pathText(const std::filesystem::path& path) {
    return text::fromUtf8(path.string());
}

bool isFinal(std::int32_t status) {
    return status == bsDone || status == bsFailed;
}

std::shared_ptr<TBarcods> makeItem(std::u16string barcode, const std::filesystem::path& file) {
    auto item = std::make_shared<TBarcods>();
    item->Barcode = std::move(barcode);
    item->FileName = pathText(file);
    return item;
}

std::shared_ptr<const TJobEnd> submit(const std::shared_ptr<TBarcods>& item, const std::u16string& host,
                                      SiteClientLimits limits, std::u16string caFile) {
    item->Status.store(bsQueued, std::memory_order_release);
    std::shared_ptr<TJobEnd> end = NewLatestJob(*item, host);
    loadrpo::Start({.Barcode = item->Barcode,
                    .Host = host,
                    .Login = u"abcd",
                    .Password = u"Secret12",
                    .CAFile = std::move(caFile),
                    .Limits = limits,
                    .Item = item,
                    .ResultPath = item->FileName,
                    .End = end});
    return end;
}

bool ended(const TBarcods& item, const TJobEnd& job) {
    return isFinal(job.Status.load(std::memory_order_acquire)) &&
           isFinal(item.Status.load(std::memory_order_acquire));
}
