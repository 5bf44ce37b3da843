#include "job/Barcods.h"

#include <utility>

std::shared_ptr<TJobEnd> NewLatestJob(TBarcods& item, std::u16string host) {
    auto end = std::make_shared<TJobEnd>();
    end->Host = std::move(host);
    item.LatestJob = end;
    return end;
}

std::int32_t EndedStatus(const TBarcods& item, const TJobEnd* job) {
    const std::int32_t status = (job ? job->Status : item.Status).load(std::memory_order_acquire);
    return status == bsFailed || status == bsDone ? status : bsRunning;
}
