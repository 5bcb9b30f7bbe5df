/*
 * Checks how registered serials and scan results are merged, and how long a registration lasts.
 * Most tests use a registry of their own, so entries cannot leak between them; the last one also
 * goes through the process-wide registry.
 */
#include "hw/scan/device_registry.h"

#include <gtest/gtest.h>

namespace quarvel::hw {
namespace {

// The model and probes differ from what a fresh entry gets, so a comparison shows whether a whole
// listing was copied.
DeviceListing listing(std::string serial, std::string description, bool booting = false) {
  DeviceListing d;
  d.serial = std::move(serial);
  d.description = std::move(description);
  d.model = "osprey-m";
  d.probes = {ProbeModel::Q711, std::nullopt};
  d.booting = booting;
  return d;
}

TEST(DeviceRegistry, EmptyRegistryLeavesTheScanAlone) {
  DeviceRegistry r;
  std::vector<DeviceListing> scan{listing("1005036A", "Osprey")};
  const auto before = scan;
  r.refresh(scan, nullptr);
  EXPECT_EQ(scan, before);
}

TEST(DeviceRegistry, UnseenSerialsAreAppendedWithTheirModel) {
  DeviceRegistry r;
  auto a = r.register_serial("1003200X");
  // Belongs to no family, so it falls back to the model egret.
  auto b = r.register_serial("nope");
  std::vector<DeviceListing> scan;
  r.refresh(scan, nullptr);
  ASSERT_EQ(scan.size(), 2u);
  // The registry's order: by serial.
  EXPECT_EQ(scan[0].serial, "1003200X");
  EXPECT_EQ(scan[0].model, "curlew-4");
  EXPECT_TRUE(scan[0].description.empty());
  EXPECT_TRUE(scan[0].probes.empty());
  EXPECT_FALSE(scan[0].booting);
  EXPECT_EQ(scan[1].model, "egret");
}

TEST(DeviceRegistry, SeenSerialIsNotListedTwiceAndIsRemembered) {
  DeviceRegistry r;
  auto reg = r.register_serial("1005036A");
  std::vector<DeviceListing> scan{listing("1005036A", "Osprey-M", true)};
  r.refresh(scan, nullptr);
  ASSERT_EQ(scan.size(), 1u);
  // Off the bus now: listed with what the last scan saw.
  std::vector<DeviceListing> gone;
  // The entry took the whole listing in the first refresh, booting flag included, and supplies it
  // now that the scan is empty.
  r.refresh(gone, &scan);
  ASSERT_EQ(gone.size(), 1u);
  EXPECT_EQ(gone[0], listing("1005036A", "Osprey-M", true));
}

// The first refresh copies "first" into the entry; the second is offered "second" and must ignore
// it.
TEST(DeviceRegistry, PreviousScanFillsAnEntryOnlyWhileItHasNoDescription) {
  DeviceRegistry r;
  auto reg = r.register_serial("1005036A");
  const std::vector<DeviceListing> previous{listing("1005036A", "first")};
  std::vector<DeviceListing> scan;
  r.refresh(scan, &previous);
  ASSERT_EQ(scan.size(), 1u);
  EXPECT_EQ(scan[0].description, "first");
  // Kept in later scans, and the previous list is no longer consulted.
  const std::vector<DeviceListing> other{listing("1005036A", "second")};
  std::vector<DeviceListing> next;
  r.refresh(next, &other);
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0].description, "first");
}

TEST(DeviceRegistry, RegistrationsComeAndGo) {
  DeviceRegistry r;
  {
    auto first = r.register_serial("100425A");
    auto second = r.register_serial("100425B");
    auto again = r.register_serial("100425A");  // adds nothing
    EXPECT_EQ(r.serials(), (std::vector<std::string>{"100425A", "100425B"}));
    { auto dropped = std::move(first); }
    // Entries are not counted: 100425A is gone although `again` still names it. Its later removal
    // finds nothing and does no harm.
    EXPECT_EQ(r.serials(), std::vector<std::string>{"100425B"});
    DeviceRegistration moved = std::move(second);
    EXPECT_EQ(moved.serial(), "100425B");
    // One entry, still there: the moved-from `second` no longer removes it, and `moved` does so at
    // the end of the block.
    EXPECT_EQ(r.serials(), std::vector<std::string>{"100425B"});
  }
  EXPECT_TRUE(r.serials().empty());
  auto p = DeviceRegistry::process().register_serial("1003250Z");
  EXPECT_EQ(collect_registry_serials(), std::vector<std::string>{"1003250Z"});
}

}  // namespace
}  // namespace quarvel::hw
