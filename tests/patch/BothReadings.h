// A suite of the engine's operations that runs each of its tests twice: once with
// every device read by parallel streams, once with every device read by one
// stream at a time, as on a hard disk. Which way the machine's temp folder would
// be read then does not decide which paths are tested.
#pragma once

#include "patch/ReadingPlan.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

class BothReadings : public ::testing::TestWithParam<Streams> {
protected:
    void SetUp() override { fixReadingVerdict(GetParam()); }
    void TearDown() override { fixReadingVerdict(std::nullopt); }
};

inline std::string readingName(const ::testing::TestParamInfo<Streams>& info)
{
    return info.param == Streams::one ? "OneStream" : "Parallel";
}

#define READ_BOTH_WAYS(suite) \
    INSTANTIATE_TEST_SUITE_P(Reading, suite, ::testing::Values(Streams::parallel, Streams::one), readingName)
