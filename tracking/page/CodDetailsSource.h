#pragma once

#include "page/RequestResult.h"

// Where the page builder gets an item's cash-on-delivery details from: the job's own site client,
// or a stand-in in tests.
class CodDetailsSource {
public:
    virtual ~CodDetailsSource() = default;
    virtual RequestResult GetCodDetails() = 0;
};
