/*
 * Exercises the probe, controller and pending-table helpers on hand-made values, without a device.
 * Status records are built byte by byte and run through both probe queries, so their order and
 * their treatment of odd flags are checked together.
 */
#include "hw/osprey/probe_utils.h"

#include <gtest/gtest.h>

namespace quarvel::hw::osprey {
namespace {

// Writes raw offsets instead of the record's slot constants, so a change to those constants makes
// the cases fail.
CoreRecordBytes core(uint8_t c0, uint8_t m0, uint8_t c1, uint8_t m1) {
  CoreRecordBytes s;
  s.bytes[7] = c0;
  s.bytes[13] = m0;
  s.bytes[14] = c1;
  s.bytes[20] = m1;
  return s;
}

TEST(OspreyProbes, ConnectorsWalkTheRecordsFromTheLast) {
  struct Case {
    std::vector<CoreRecordBytes> status;
    std::vector<uint8_t> models, connected;
  };
  // In the fourth case the last record comes first: codes 4 and 200 both become 3, then codes 1
  // and 3 of the first record become 0 and 2.
  const Case cases[] = {
      {{}, {}, {}},
      {{core(1, 2, 0, 0)}, {1, 255}, {1, 0}},
      {{core(1, 0, 0, 0), core(0, 0, 0, 0)}, {255, 255, 0, 255}, {0, 0, 1, 0}},
      {{core(1, 1, 1, 3), core(1, 4, 1, 200)}, {3, 3, 0, 2}, {1, 1, 1, 1}},
      {{core(0, 2, 2, 2)}, {255, 255}, {0, 2}},
      {{core(1, 255, 1, 0)}, {3, 0}, {1, 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(probe_models(c.status), c.models);
    EXPECT_EQ(probe_connected(c.status), c.connected);
  }
}

TEST(OspreyControllers, OnlyTheConfigurationInterfaceWithASerial) {
  // A missing serial drops the device, but an empty one is kept.
  std::vector<UsbDeviceRecord> devices = {
      {0x1FC9, 0x82A5, "A1"}, {0x1FC9, 0x0001, "X"}, {0x0403, 0x82A5, "Y"},
      {0x1FC9, 0x82A5, std::nullopt}, {0x1FC9, 0x82A5, ""}, {0x1FC9, 0x82A5, "B2"}};
  EXPECT_EQ(controller_serials(devices), (std::vector<std::string>{"A1", "", "B2"}));
  EXPECT_TRUE(controller_serials({}).empty());
}

TEST(OspreyPending, TakeRemovesOnce) {
  PendingTable t{{7, {1, 2}}, {9, {3}}};
  EXPECT_EQ(take_pending(t, 8), std::nullopt);
  EXPECT_EQ(t.size(), 2u);
  EXPECT_EQ(take_pending(t, 7), (PendingResponse{7, {1, 2}}));
  EXPECT_EQ(t.size(), 1u);
  EXPECT_EQ(take_pending(t, 7), std::nullopt);
  // A command that was taken can be filled and taken again.
  t[7] = {5};
  EXPECT_EQ(take_pending(t, 7), (PendingResponse{7, {5}}));
}

}  // namespace
}  // namespace quarvel::hw::osprey
