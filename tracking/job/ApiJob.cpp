#include "job/ApiJob.h"

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include "api/ApiOutcome.h"
#include "job/ApiTicketJobs.h"
#include "text/TextRules.h"

namespace {

std::u16string numberWords(int number) {
    return text::fromUtf8(std::to_string(number));
}

} // namespace

apijob::apijob(ApiJobRequest request) : Request(std::move(request)) {}

apijob::~apijob() = default;

std::u16string apijob::LimitWords(int dailyLimit) {
    return u"Исчерпан дневной лимит запросов к API Почты России (" + numberWords(dailyLimit) +
           u" в сутки, настройка DailyLimit раздела [Api]): поиски через API возобновятся завтра";
}

void apijob::Start(ApiJobRequest Request) {
    if (!Request.Item || !Request.End) {
        throw std::invalid_argument("apijob::Start: no item or end record");
    }
    const std::shared_ptr<TBarcods> item = Request.Item;
    const std::shared_ptr<TJobEnd> end = Request.End;
    try {
        WorkerThread::Start(std::unique_ptr<apijob>(new apijob(std::move(Request))));
    } catch (...) {
        end->Status.store(bsFailed, std::memory_order_release);
        item->Status.store(bsFailed, std::memory_order_release);
        throw;
    }
}

void apijob::Execute() {
    const ticketjobs::Entry entry{Request.Barcode, Request.Item, Request.ResultPath, Request.End};
    try {
        Request.Item->Status.store(bsRunning, std::memory_order_release);
        if (!Request.TakeRequests || Request.TakeRequests(1) < 1) {
            ticketjobs::FailEntries({entry}, LimitWords(Request.DailyLimit));
        } else {
            api::ApiClient client(Request.Endpoint);
            const api::HistoryCall call = client.getOperationHistory(Request.Barcode);
            if (const int more = client.requestsSent() - 1; more > 0 && Request.CountSent) {
                Request.CountSent(more);
            }
            ticketjobs::EndWith(entry, api::outcomeOf(call));
        }
    } catch (const std::exception& error) {
        ticketjobs::FailEntries({entry}, text::fromUtf8(error.what()));
    } catch (...) {
        ticketjobs::FailEntries({entry}, u"unknown error");
    }
    // The search has ended, its file complete: the next waiting one may start.
    Request.Place.Release();
}
