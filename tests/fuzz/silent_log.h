#pragma once
// The log of a fuzz target: a sink that drops every line, in place of stderr. A target runs
// millions of inputs and most of them are refused with a line; kept or printed, those lines grow
// without end. Each target calls SilenceLog from its LLVMFuzzerInitialize.
#include <memory>
#include <string_view>

#include "platform/core/log.h"

namespace vd_fuzz {

class DropSink final : public vd::LogSink {
 public:
  void Write(vd::LogLevel, std::string_view) override {}
};

inline void SilenceLog() { vd::Log::AddSink(std::make_shared<DropSink>(), true); }

}  // namespace vd_fuzz

// Every target's init: silences the log before the first input.
#define VD_FUZZ_SILENT_INIT                                      \
  extern "C" int LLVMFuzzerInitialize(int*, char***) {           \
    vd_fuzz::SilenceLog();                                       \
    return 0;                                                    \
  }
