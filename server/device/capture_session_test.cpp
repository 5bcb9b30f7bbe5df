/*
 * Checks a fresh session's defaults, the mapping from bytes to names and to running, the failure
 * record and indexed reads of the sync list, without starting a capture.
 */
#include "device/capture_session.h"

#include <gtest/gtest.h>

namespace quarvel {
namespace {

TEST(CaptureSession, NewSessionStartsConfiguringWithNothingYet) {
  auto s = CaptureSession::create({TrsStore::create()}, std::make_shared<CaptureStatus>(),
                                  std::stop_source{});
  EXPECT_EQ(capture_state_name(s.status->state_byte()), "configuring");
  EXPECT_EQ(s.status->last_sample.load(), 0u);
  EXPECT_EQ(s.status->trigger_sample.load(), -1);
  EXPECT_EQ(s.status->ms_total.load(), 0u);
  EXPECT_FALSE(s.status->error());
  EXPECT_TRUE(s.running());
  EXPECT_EQ(s.oci_sync->count(), 0u);
  EXPECT_FALSE(s.oci_sync->step(0));
}

TEST(CaptureSession, StateNamesAndRunning) {
  // Indexed by the enum's numeric value, which is why preparing (7) stands after error rather than
  // in order of progress.
  const char* names[] = {"configuring", "purging", "pretrigger", "waiting_trigger",
                         "sampling",    "done",    "error",      "preparing"};
  for (uint8_t b = 0; b < 8; ++b) EXPECT_EQ(capture_state_name(b), names[b]);
  // 8 is the first byte past the enum and 255 the largest possible one; both ends of that range
  // must read as error.
  EXPECT_EQ(capture_state_name(uint8_t{8}), "error");
  EXPECT_EQ(capture_state_name(uint8_t{255}), "error");
  EXPECT_TRUE(capture_state_running(4));
  EXPECT_TRUE(capture_state_running(7));
  EXPECT_FALSE(capture_state_running(5));
  EXPECT_FALSE(capture_state_running(6));
  // 9 is neither 5 nor 6, so only the b < 8 test makes this false.
  EXPECT_FALSE(capture_state_running(9));
}

TEST(CaptureSession, FailKeepsTheLastTextAndSetsError) {
  CaptureStatus st;
  st.fail("first");
  st.fail("second");
  EXPECT_EQ(st.error(), "second");
  EXPECT_EQ(st.state_byte(), 6);
}

TEST(CaptureSession, SyncStepsInOrder) {
  OciSync s;
  s.push(10, 1);
  s.push(20, 0);
  EXPECT_EQ(s.count(), 2u);
  EXPECT_EQ(s.step(1), (OciSync::Step{20, 0}));
  // Two pushes fill indexes 0 and 1, so 2 is the first index that yields nullopt.
  EXPECT_FALSE(s.step(2));
}

}  // namespace
}  // namespace quarvel
