#include "job/ApiJob.h"

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include "api/ApiPage.h"
#include "job/FailureNote.h"
#include "job/ResultFile.h"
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
    LineList output;
    std::shared_ptr<TJobFindings> findings;
    bool done = false;
    try {
        Request.Item->Status.store(bsRunning, std::memory_order_release);
        if (!Request.TakeRequests || Request.TakeRequests(1) < 1) {
            output = SearchNote(LimitWords(Request.DailyLimit));
        } else {
            api::ApiClient client(Request.Endpoint);
            const api::HistoryCall call = client.getOperationHistory(Request.Barcode);
            if (const int more = client.requestsSent() - 1; more > 0 && Request.CountSent) {
                Request.CountSent(more);
            }
            const api::Fault& fault = call.answer.fault;
            if (!call.transport.ok) {
                output = SearchNote(call.transport.errorText);
            } else if (fault.failed() && fault.kind != api::FaultKind::unknownIdentifier) {
                output = SearchNote(fault.words());
            } else {
                PageResult page = api::buildApiPage(call.answer.item, call.payments.events);
                if (!page.ok) {
                    output = SearchNote(page.errorText);
                } else {
                    output = std::move(page.page);
                    findings = std::make_shared<TJobFindings>(TJobFindings{
                        fault.failed() ? history::ItemHistory{} : call.answer.item.history,
                        api::codStateOf(call.answer.item, call.payments.events), history::ItemSource::api});
                    done = true;
                }
            }
        }
    } catch (const std::exception& error) {
        done = false;
        output = SearchNote(text::fromUtf8(error.what()));
    } catch (...) {
        done = false;
        output = SearchNote(u"unknown error");
    }
    if (!WriteResultFile(Request.ResultPath, output)) {
        done = false;
    }
    if (done) {
        Request.End->Findings = std::move(findings);
    }
    Request.End->Status.store(done ? bsDone : bsFailed, std::memory_order_release);
    Request.Item->Status.store(done ? bsDone : bsFailed, std::memory_order_release);
    Request.Place.Release();
}
