#pragma once
// The request records with which the tutorial's helper and the scripts describe what the panels
// show: plain public fields, copied by value.
#include <cstdint>
#include <string>
#include <vector>

namespace ZV::FTUE {

enum class HintCellType { JUST_CELL = 0, WITH_ARROW = 1, JUST_ARROW = 2, NOTHING = 3, HIDE_IMAGE = 4 };

struct HintTargetParam {
  int32_t PosX = 0, PosY = 0, Width = 0, Height = 0;
};

struct ShowHintParam {
  int32_t HintType = 0;
  int32_t ArrowIndex = 0;
  std::string HintTarget;
  int32_t TargetChild = -1;
  std::string SendMessage;
  HintTargetParam TargetParam;
  int32_t maskType = 0;
  std::string SubChildPath;
  int32_t SubTargetChild = -1;
};

struct SelectIntroParam {
  std::string OptionString;
  std::string ResultString;
};

struct ShowIntroParam {
  int32_t PosIndex = 0;
  int32_t IconPosIndex = 0;
  bool ShowHint = false;
  std::vector<ShowHintParam> HintParamArr;
  ShowHintParam HintParam;
  // Page keys separated by "|".
  std::string IntroText;
  std::string TitleText;
  std::string IconID;
  bool IsLeft = false;
  bool BgIsVariable = false;
  SelectIntroParam SelectParam;
  std::string AudioName;
};

struct ShowMultiIntroParam {
  std::vector<ShowIntroParam> IntroParam;
};

struct MoveCameraParam {
  int32_t OffsetX = 0, OffsetY = 0, TargetType = 0, TargetParam = 0;
};

struct TaskGoToParam {
  int32_t GoToType = 0, Param1 = 0, Param2 = 0, Param3 = 0;
};

}  // namespace ZV::FTUE
