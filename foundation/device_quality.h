#pragma once
// Device tiers and the grading of a device from its model, memory and graphics chip name.
#include <cstdint>
#include <string_view>

namespace ZV {

enum class DeviceQuality : int32_t { Low = 0, Middle = 1, High = 2, UnKnown = 2147483647 };

namespace Performance {

class DeviceDetector {
 public:
  // The characters that split a graphics device name into pieces.
  static constexpr std::string_view Separators{" \t\r\n+-:", 7};

  // Emulators (by model) grade High; less than 1500 MB of memory grades Low; otherwise the
  // graphics chip family and model number decide. A pure function of its arguments.
  static DeviceQuality Evaluate(std::string_view deviceModel, int systemMemoryMB, std::string_view graphicsDeviceName);
};

}  // namespace Performance
}  // namespace ZV
