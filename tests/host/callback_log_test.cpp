/*
 * Fills a log of two records past its capacity, then clears it and fills it again, checking what
 * is kept, dropped and counted.
 */
#include "host/callback_log.h"

#include <gtest/gtest.h>

namespace kestrel::host {
namespace {

CallbackRecord RecordOf(CallerSide side, std::int32_t opcode) { return {side, opcode, 0, 0, 0, 0.0f, 0}; }

TEST(CallbackLog, KeepsRecordsUpToItsCapacityAndCountsTheRest) {
  CallbackLog log(2);
  log.Record(RecordOf(CallerSide::kDsp, 3));
  log.Record(RecordOf(CallerSide::kGui, 3));
  log.Record(RecordOf(CallerSide::kDsp, 3));
  EXPECT_EQ(log.Records().size(), 2u);
  EXPECT_EQ(log.DroppedCount(), 1u);
  // The third record also has opcode 3 from the DSP side but was dropped, so only the first one
  // counts.
  EXPECT_EQ(log.CountOf(3), 1u);
  EXPECT_EQ(log.CountOf(3, CallerSide::kGui), 1u);

  log.Clear();
  EXPECT_TRUE(log.Records().empty());
  EXPECT_EQ(log.DroppedCount(), 0u);
  log.Record(RecordOf(CallerSide::kDsp, 7));
  log.Record(RecordOf(CallerSide::kDsp, 8));
  EXPECT_EQ(log.Records().size(), 2u);
  EXPECT_EQ(log.WithOpcode(8).size(), 1u);
}

}  // namespace
}  // namespace kestrel::host
