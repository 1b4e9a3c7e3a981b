/*
 * Pins down how a device is graded from its model name, its memory size and the name of its
 * graphics chip. The first test holds model and memory at harmless values and varies the chip
 * name, and the second shows that the model is looked at before the memory and the memory before
 * the chip.
 */
#include <gtest/gtest.h>

#include "foundation/device_quality.h"

using ZV::DeviceQuality;
using ZV::Performance::DeviceDetector;

TEST(DeviceDetector, GraphicsChipVectors) {
  // Case does not matter, and the text is split into pieces before the numbers are read. Small
  // differences decide: "sgx 544" is Low but becomes Middle with "mp" joined on or following as
  // its own piece. Names of an unlisted family, an empty name and one made of separators alone all
  // end at Low.
  struct Case {
    const char* gpu;
    DeviceQuality want;
  } cases[] = {
      {"Adreno (TM) 640", DeviceQuality::High},
      {"adreno (tm) 506", DeviceQuality::Middle},
      {"adreno (tm) 330", DeviceQuality::Middle},
      {"adreno (tm) 320", DeviceQuality::Low},
      {"adreno (tm) 430", DeviceQuality::Low},
      {"adreno (tm) 430 505", DeviceQuality::Middle},  // the 400 series defers to a later number
      {"adreno (tm) 512", DeviceQuality::High},
      {"adreno (tm) 299", DeviceQuality::Low},
      {"adreno", DeviceQuality::Low},
      {"mali-g76", DeviceQuality::High},
      {"mali-t880", DeviceQuality::High},
      {"mali-t624", DeviceQuality::Middle},
      {"mali-t628 mp6", DeviceQuality::High},
      {"mali-t628mp6", DeviceQuality::High},
      {"mali-t604", DeviceQuality::Low},
      {"mali-450 mp", DeviceQuality::Middle},
      {"mali-400 mp", DeviceQuality::Low},
      {"mali-720", DeviceQuality::Low},
      {"arm mali-t760", DeviceQuality::High},
      {"powervr rogue ge8320", DeviceQuality::High},
      {"powervr sgx 544mp", DeviceQuality::Middle},
      {"powervr sgx 544", DeviceQuality::Low},
      {"powervr sgx 544 mp2", DeviceQuality::Middle},
      {"powervr sgx 554mp4", DeviceQuality::Middle},
      {"powervr sgx 540", DeviceQuality::Low},
      {"powervr sgx x 531", DeviceQuality::Low},  // a piece without a number keeps the series
      {"powervr g6430", DeviceQuality::High},
      {"imagination powervr g6200", DeviceQuality::Middle},
      {"powervr gx6050", DeviceQuality::Low},
      {"nvidia tegra 3", DeviceQuality::Middle},
      {"nvidia tegra k1", DeviceQuality::High},
      {"nvidia tegra 4", DeviceQuality::High},
      {"nvidia tegra 2", DeviceQuality::Low},
      {"tegra", DeviceQuality::Middle},
      {"vivante gc1000", DeviceQuality::Low},
      {"intel hd graphics 620", DeviceQuality::Low},
      {"", DeviceQuality::Low},
      {" \t+-:", DeviceQuality::Low},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.gpu);
    // This model matches no emulator name and 4096 is well above the memory limit, so the chip
    // name alone decides.
    EXPECT_EQ(DeviceDetector::Evaluate("Pixel", 4096, c.gpu), c.want);
  }
}

TEST(DeviceDetector, MemoryAndEmulatorsComeFirst) {
  // The limit itself passes: 1499 is Low in spite of a High chip, 1500 goes on to the chip.
  EXPECT_EQ(DeviceDetector::Evaluate("Pixel", 1499, "adreno (tm) 640"), DeviceQuality::Low);
  EXPECT_EQ(DeviceDetector::Evaluate("Pixel", 1500, "adreno (tm) 640"), DeviceQuality::High);
  // The names are found inside a longer model text and in any case. Memory of 512 and this chip
  // would each give Low, so High shows that the model check comes first.
  for (const char* model : {"MuMu", "Netease MUMU X", "iTools", "B85M-D3H", "VirtualBox", "Android Emulator",
                            "Tencent", "TianTian"}) {
    SCOPED_TRACE(model);
    EXPECT_EQ(DeviceDetector::Evaluate(model, 512, "vivante gc1000"), DeviceQuality::High);
  }
}
