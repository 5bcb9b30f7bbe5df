/*
 * Exercises package loading, its refusals and the dispatch to drivers against real files in a
 * temporary folder. The fixture points QUARVEL_FIRMWARE_DIR at a new folder for each test, put
 * fills it, and load_package, status and update then run as they would in the server.
 * RecordingDrivers takes the place of the devices, counting calls and failing on request.
 */
#include "hw/firmware/package.h"

#include <gtest/gtest.h>

#include <fstream>

namespace quarvel::hw::firmware {
namespace {

namespace fs = std::filesystem;

// Plays a device at firmware version 3. Once failure is set, both methods return it until the test
// changes it.
class RecordingDrivers final : public FirmwareDrivers {
 public:
  Result<std::vector<FirmwareImageRow>, DriverFailure> check(DeviceFamily family, const std::string& serial,
                                                             const FirmwarePackage& package) override {
    ++checks;
    if (failure) return err(*failure);
    return firmware_status_rows(package.images, 3);
  }
  Result<void, DriverFailure> update(DeviceFamily family, const std::string& serial, const FirmwarePackage& package,
                                     bool force, const FirmwareProgressFn& progress,
                                     const CancelCheckFn& cancelled) override {
    ++updates;
    forced = force;
    // Reports progress before looking at failure, so a failing update has also made its one step.
    // The guard is needed because some tests pass nullptr.
    if (progress) progress("writing", 1000, 1000);
    if (failure) return err(*failure);
    return {};
  }
  std::optional<DriverFailure> failure;
  int checks = 0, updates = 0;
  bool forced = false;
};

struct Firmware : ::testing::Test {
  fs::path root;
  RecordingDrivers drivers;
  void SetUp() override {
    char tmpl[] = "/tmp/quarvel-fw-XXXXXX";
    // mkdtemp writes the final name over the X characters, which is why the template is a local
    // array and not a pointer to a literal.
    root = mkdtemp(tmpl);
    // The last argument replaces a value inherited from the shell, so that a developer's own
    // firmware folder is not used.
    setenv("QUARVEL_FIRMWARE_DIR", root.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("QUARVEL_FIRMWARE_DIR");
    fs::remove_all(root);
  }
  // Replaces a file of the same name, so a test can rewrite its manifest. The temporary stream
  // closes at the end of the statement, and the bytes are on file before the next load.
  void put(const std::string& family, const std::string& name, const std::string& bytes) {
    fs::create_directories(root / family);
    std::ofstream(root / family / name, std::ios::binary) << bytes;
  }
  std::string manifest_path(const std::string& family) { return (root / family / "manifest.json").string(); }
};

TEST_F(Firmware, LoadsImagesInManifestOrder) {
  put("egret", "a.bin", "AAAA");
  put("egret", "b.bin", "BB");
  // Covers both ways to write an image. The object carries unknown keys, which are ignored; the
  // array is read by position, and its missing fifth value leaves the version unset.
  put("egret", "manifest.json", R"({"release": "2.4", "extra": 1, "images": [
      {"kind": "fpga", "file": "a.bin", "label": "FPGA", "version": 4, "device_file": "top.bit", "other": true},
      ["mcu", "b.bin", "", "MCU"]]})");
  auto p = load_package(DeviceFamily::egret);
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(p->release, "2.4");
  ASSERT_EQ(p->images.size(), 2u);
  EXPECT_EQ(p->images[0].kind, ImageKind::fpga);
  EXPECT_EQ(p->images[0].device_file, "top.bit");
  EXPECT_EQ(p->images[0].version, 4);
  EXPECT_EQ(p->images[0].data, (std::vector<uint8_t>{'A', 'A', 'A', 'A'}));
  EXPECT_EQ(p->images[1].kind, ImageKind::mcu);
  EXPECT_EQ(p->images[1].version, std::nullopt);
  EXPECT_EQ(p->images[1].label, "MCU");
}

TEST_F(Firmware, ManifestRefusals) {
  put("plover", "x.bin", "X");
  // Has to exist, or its case would fail as an unreadable file and not as an empty image.
  put("plover", "empty.bin", "");
  struct Case {
    const char* manifest;
    // Left empty where the wording comes from the JSON reader; such a case checks only the kind of
    // error.
    std::string text;  // after "firmware manifest <path>: "
  };
  // Besides the cases with a text, these cover an unknown kind, versions that do not fit 0 to 255
  // or are not whole, missing required fields, a repeated key and text after the document.
  const Case cases[] = {
      {R"({"release": "1", "images": []})", "it lists no image"},
      {R"({"release": "1", "images": [{"kind": "fpga", "file": "empty.bin", "label": "F"}]})", "empty.bin is empty"},
      {R"({"release": "1", "images": [{"kind": "cpld", "file": "x.bin", "label": "F"}]})", ""},
      {R"({"release": "1", "images": [{"kind": "fpga", "file": "x.bin", "label": "F", "version": 256}]})", ""},
      {R"({"release": "1", "images": [{"kind": "fpga", "file": "x.bin", "label": "F", "version": -1}]})", ""},
      {R"({"release": "1", "images": [{"kind": "fpga", "file": "x.bin", "label": "F", "version": 1.5}]})", ""},
      {R"({"images": [{"kind": "fpga", "file": "x.bin", "label": "F"}]})", ""},
      {R"({"release": "1", "images": [{"kind": "fpga", "label": "F"}]})", ""},
      {R"({"release": "1", "release": "2", "images": [{"kind": "fpga", "file": "x.bin", "label": "F"}]})", ""},
      {R"({"release": "1", "images": [{"kind": "fpga", "file": "x.bin", "label": "F"}]} x)", ""},
      // Names from the manifest stay inside the package.
      {R"({"release": "1", "images": [{"kind": "fpga", "file": "../egret/x.bin", "label": "F"}]})",
       "../egret/x.bin is not a file name inside the package"},
      {R"({"release": "1", "images": [{"kind": "fpga", "file": "/etc/passwd", "label": "F"}]})",
       "/etc/passwd is not a file name inside the package"},
      {R"({"release": "1", "images": [{"kind": "fpga", "file": "..", "label": "F"}]})",
       ".. is not a file name inside the package"},
  };
  for (const auto& c : cases) {
    // Only the manifest changes between cases; the two image files stay as they were written
    // above.
    put("plover", "manifest.json", c.manifest);
    auto p = load_package(DeviceFamily::plover);
    ASSERT_FALSE(p) << c.manifest;
    EXPECT_EQ(p.error().kind, FirmwareError::Kind::BadManifest) << c.manifest << ": " << p.error().message();
    if (!c.text.empty()) {
      EXPECT_EQ(p.error().message(), "firmware manifest " + manifest_path("plover") + ": " + c.text);
    }
  }
}

TEST_F(Firmware, LinksOutOfThePackageAreRefused) {
  put("egret", "real.bin", "R");
  put("osprey", "manifest.json", R"({"release": "1", "images": [{"kind": "fpga", "file": "link.bin", "label": "F"}]})");
  // The link has a bare name and its target is readable, so nothing but the comparison of resolved
  // folders can refuse it.
  fs::create_symlink(root / "egret" / "real.bin", root / "osprey" / "link.bin");
  auto p = load_package(DeviceFamily::osprey);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().text, "link.bin is not a file name inside the package");
}

// Goes through three stages in one folder: no manifest at all, a manifest naming an image that is
// not there, and a manifest cut off after its first character.
TEST_F(Firmware, MissingPiecesNameTheirPath) {
  auto none = load_package(DeviceFamily::egret);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "no firmware package in " + (root / "egret").string());

  put("egret", "manifest.json", R"({"release": "1", "images": [{"kind": "fpga", "file": "gone.bin", "label": "F"}]})");
  auto gone = load_package(DeviceFamily::egret);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message(), "cannot read " + (root / "egret" / "gone.bin").string() + ": No such file or directory");

  put("egret", "manifest.json", "{");
  auto broken = load_package(DeviceFamily::egret);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message(), "firmware manifest " + manifest_path("egret") + ": EOF while parsing an object at line 1 column 1");
}

TEST_F(Firmware, SizesAreBoundedBeforeReading) {
  // One byte over the limit, 1048577 spaces. Had the content been parsed, the error would be
  // BadManifest; the size message shows that the bound came first.
  put("egret", "manifest.json", std::string(kMaxManifestBytes + 1, ' '));
  auto p = load_package(DeviceFamily::egret);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().message(), "cannot read " + manifest_path("egret") + ": larger than 1048576 bytes");

  put("egret", "i.bin", "1234");
  // The same four bytes fail with a limit of 3 and pass with 4, so the limit is inclusive.
  auto small = read_file(root / "egret" / "i.bin", 3);
  ASSERT_FALSE(small);
  EXPECT_EQ(small.error().text, "larger than 3 bytes");
  EXPECT_TRUE(read_file(root / "egret" / "i.bin", 4));
  // The folder itself is given as the file, which must be an error and not an empty result.
  EXPECT_EQ(read_file(root / "egret").error().kind, FirmwareError::Kind::CannotRead);
}

// Relies on there being no firmware/egret package beside the test program.
TEST_F(Firmware, FolderBesideTheProgramWhenUnset) {
  unsetenv("QUARVEL_FIRMWARE_DIR");
  auto d = dir();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->filename(), "firmware");
  auto p = load_package(DeviceFamily::egret);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().message(), "no firmware package in " + (*d / "egret").string());
}

// Pins the comparison at device version 3: lower and equal versions are up to date, a higher one
// is not, and an image without a version is.
TEST(FirmwareRows, DeviceVersionAgainstImageVersions) {
  std::vector<FirmwareImage> images = {{ImageKind::fpga, "two", "", 2, {1}},
                                       {ImageKind::mcu, "three", "", 3, {1}},
                                       {ImageKind::fpga, "four", "", 4, {1}},
                                       {ImageKind::recovery, "any", "", std::nullopt, {1}}};
  EXPECT_EQ(firmware_status_rows(images, 3),
            (std::vector<FirmwareImageRow>{{"two", true, ImageKind::fpga}, {"three", true, ImageKind::mcu},
                                           {"four", false, ImageKind::fpga}, {"any", true, ImageKind::recovery}}));
}

TEST_F(Firmware, DispatchByFamily) {
  // Plover is left out on purpose: the check further down needs a family without a package. Heron
  // and Curlew get one so that their refusal is reached.
  for (const char* f : {"egret", "heron", "curlew"}) {
    put(f, "i.bin", "I");
    put(f, "manifest.json", R"({"release": "r7", "images": [{"kind": "fpga", "file": "i.bin", "label": "F", "version": 3}]})");
  }
  auto s = status(DeviceFamily::egret, "1004250001", drivers);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->release, "r7");
  EXPECT_EQ(s->images, (std::vector<FirmwareImageRow>{{"F", true, ImageKind::fpga}}));

  auto heron = status(DeviceFamily::heron, "1004210001", drivers);
  EXPECT_EQ(heron.error().message(), "the Heron is not updated from Quarvel");
  auto curlew = update(DeviceFamily::curlew, "1003020001", false, nullptr, nullptr, drivers);
  EXPECT_EQ(curlew.error().message(), "the Curlew is not updated from Quarvel");
  EXPECT_EQ(curlew.error().kind, FirmwareError::Kind::NoPackage);
  // Without a package the folder is named first, also for the refused families.
  EXPECT_EQ(status(DeviceFamily::plover, "1003250001", drivers).error().kind, FirmwareError::Kind::NoPackage);
  // Three status calls were made, but only the Egret's reached the driver; Heron was refused and
  // Plover had no package.
  EXPECT_EQ(drivers.checks, 1);

  std::vector<std::string> steps;
  ASSERT_TRUE(update(DeviceFamily::egret, "1004250001", true,
                     [&](const std::string& step, uint64_t, uint64_t) { steps.push_back(step); }, [] { return false; },
                     drivers));
  EXPECT_TRUE(drivers.forced);
  EXPECT_EQ(steps, std::vector<std::string>{"writing"});

  // Stays set for the rest of the test. It is not marked as cancelled, so status passes its
  // message on as a Device error.
  drivers.failure = DriverFailure{false, "egret: device link: timed out"};
  EXPECT_EQ(status(DeviceFamily::egret, "1004250001", drivers).error(),
            (FirmwareError{FirmwareError::Kind::Device, "", "egret: device link: timed out"}));
  // A cancelled update is a cancellation whatever stopped the driver.
  auto c = update(DeviceFamily::egret, "1004250001", false, nullptr, [] { return true; }, drivers);
  // The driver reported a timeout, yet the cancel check says true and takes precedence.
  EXPECT_EQ(c.error().message(), "firmware update cancelled");
  // Now there is no cancel check, so the driver's own flag alone has to produce the cancellation.
  drivers.failure = DriverFailure{true, "firmware update cancelled"};
  EXPECT_EQ(update(DeviceFamily::egret, "1004250001", false, nullptr, nullptr, drivers).error().kind,
            FirmwareError::Kind::Cancelled);
}

}  // namespace
}  // namespace quarvel::hw::firmware
