#pragma once

#include <memory>
#include <string>

#include "job/Barcods.h"
#include "job/JobPlace.h"
#include "net/SiteClient.h"

// Everything one job works with, taken by value when the job is requested: it may start later, on
// another thread, after the window has given the item a new file name and job. Named fields, so that a
// call site says which text is the host and which the password.
struct JobRequest {
    std::u16string Barcode{}; // the identifier as searched: as typed, but for Cyrillic letters in Latin
    std::u16string Host{};    // the Host setting: a host name or address, ":port", "https://" in front
    std::u16string Login{};
    std::u16string Password{};
    std::u16string CAFile{}; // authorities trusted for an https site beside the system's
    SiteClientLimits Limits{};
    std::shared_ptr<TBarcods> Item{};
    std::u16string ResultPath{};    // the item's FileName when the job was requested
    std::shared_ptr<TJobEnd> End{}; // the item's LatestJob then (see NewLatestJob)
    JobPlace Place{};               // the queue's place, let go once the job has ended; may be empty
};

// A job that must not log in (the settings allow none): it sends nothing and ends at once as failed,
// its file holding the login note with Reason as the error text.
struct RefusedJobRequest {
    std::u16string Barcode{};
    std::u16string Reason{};
    std::shared_ptr<TBarcods> Item{};
    std::u16string ResultPath{};
    std::shared_ptr<TJobEnd> End{};
};
