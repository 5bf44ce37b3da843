#pragma once

#include <utility>

#include "page/CodDetailsSource.h"

// A stand-in for the job's site client: hands out one fixed details answer and counts how often it was
// asked for.
class CountingDetails : public CodDetailsSource {
public:
    explicit CountingDetails(RequestResult answer) : answer_(std::move(answer)) {}
    RequestResult GetCodDetails() override {
        ++calls;
        return answer_;
    }
    int calls = 0;

private:
    RequestResult answer_;
};
