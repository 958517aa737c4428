// A test around one fresh record of a product code: whatever the test leaves
// on the machine is cleaned away before and after it, and every block
// allocated during it must be released by its end.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "kzr11.h"
#include "support/alloc_sweep.h"
#include "support/fixtures.h"

namespace kzr_test {

class RecordTest : public testing::Test {
protected:
    explicit RecordTest(const char* code) : code_(code) {}

    // Removes the keys and files the test may leave behind.
    virtual void Clean() {}

    void SetUp() override {
        Clean();
        before_ = LiveBlocks();
        record_ = kzrAllocateTLMProductVersionInfo(code_);
    }
    void TearDown() override {
        kzrDeallocateTLMProductVersionInfo(record_);
        EXPECT_EQ(LiveBlocks(), before_) << "blocks left allocated";
        Clean();
    }

    void ExpectFound(const std::optional<std::string>& version) {
        EXPECT_EQ(record_->installed, 1);
        EXPECT_EQ(Text(record_->version), version);
        EXPECT_EQ(Text(record_->locale), "en");
    }

    const char* code_;
    TLMProductVersionInfo* record_ = nullptr;
    long before_ = 0;
};

}  // namespace kzr_test
