#include "platform/core/log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using vd::Log::Clock;

constexpr std::string_view kRepeated = " ... repeated ";
const std::string kDue = "<due>";

// The number of lines a written line stands for: 1, or N for "<line> ... repeated N times".
std::uint64_t LinesStoodFor(const std::string& written, std::string_view line) {
  if (written == line) return 1;
  const std::string prefix = std::string(line) + std::string(kRepeated);
  if (written.rfind(prefix, 0) != 0 || !written.ends_with(" times")) return 0;
  return std::stoull(written.substr(prefix.size()));
}

std::uint64_t Accounted(const vd::CaptureSink& sink, std::string_view line) {
  std::uint64_t n = 0;
  for (const auto& text : sink.Texts()) n += LinesStoodFor(text, line);
  return n;
}

// 100,000 identical lines over 3.5 s: the first, then one summary a second, and every line counted.
TEST(LogFlood, IdenticalLinesGiveTheFirstThenOneSummaryASecond) {
  vd::ScopedLogClock clock;
  vd::ScopedLogCapture log;
  const std::string line = "[Flood] message list is full";
  const int total = 100000;
  for (int i = 0; i < total; ++i) {
    vd::Log::Error(line);
    clock.Advance(35us);
  }
  auto texts = log->Texts();
  ASSERT_GE(texts.size(), 2u);
  EXPECT_LE(texts.size(), 5u);  // 3.5 s: the first and at most one summary per second
  EXPECT_EQ(texts.front(), line);
  for (std::size_t i = 1; i < texts.size(); ++i) EXPECT_GT(LinesStoodFor(texts[i], line), 1u) << texts[i];
  vd::Log::Flush();
  EXPECT_EQ(Accounted(*log, line), std::uint64_t(total));
  for (const auto& l : log->Lines()) EXPECT_EQ(l.level, vd::LogLevel::Error);
}

TEST(LogFlood, SummariesCountTheRepeatsOfEachWindow) {
  struct Step {
    Clock::duration advance;  // before the line
    std::string line;         // empty: Flush() instead; kDue: WriteDueSummaries()
    std::vector<std::string> out;  // what the step writes
  };
  const std::string a = "[A] lost", b = "[B] lost";
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"a repeat waits for the window",
       {{0ms, a, {a}}, {10ms, a, {}}, {10ms, a, {}}, {1s, a, {a + " ... repeated 2 times"}}, {0ms, "", {a + " ... repeated 1 times"}}}},
      {"another line goes out between repeats, and writes a summary that is due",
       {{0ms, a, {a}}, {1ms, a, {}}, {1ms, b, {b}}, {1ms, a, {}}, {1s, b, {a + " ... repeated 2 times", b}}}},
      {"a quiet window lets the text go: the next one goes out whole",
       {{0ms, a, {a}}, {1s, b, {b}}, {0ms, a, {a}}, {1s, "", {}}}},
      {"the window starts again at each summary",
       {{0ms, a, {a}}, {500ms, a, {}}, {600ms, a, {a + " ... repeated 1 times"}}, {900ms, a, {}},
        {100ms, a, {a + " ... repeated 2 times"}}}},
      {"the frame's call writes a summary once it is due, and the text stays watched",
       {{0ms, a, {a}}, {1ms, a, {}}, {500ms, kDue, {}}, {600ms, kDue, {a + " ... repeated 1 times"}}, {0ms, a, {}},
        {0ms, kDue, {}}}},
      {"flush writes what is pending and forgets",
       {{0ms, a, {a}}, {1ms, a, {}}, {1ms, b, {b}}, {0ms, "", {a + " ... repeated 1 times"}}, {0ms, a, {a}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vd::ScopedLogClock clock;
    vd::ScopedLogCapture log;
    std::size_t seen = 0;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      SCOPED_TRACE("step " + std::to_string(i));
      clock.Advance(s.advance);
      if (s.line.empty())
        vd::Log::Flush();
      else if (s.line == kDue)
        vd::Log::WriteDueSummaries();
      else
        vd::Log::Warning(s.line);
      const auto texts = log->Texts();
      EXPECT_EQ(std::vector<std::string>(texts.begin() + static_cast<std::ptrdiff_t>(seen), texts.end()), s.out);
      seen = texts.size();
    }
  }
}

TEST(LogFlood, OnlyTheSameTextAtTheSameLevelIsARepeat) {
  vd::ScopedLogClock clock;
  vd::ScopedLogCapture log;
  vd::Log::Error("[A] frame 1 dropped");
  vd::Log::Error("[A] frame 2 dropped");
  vd::Log::Warning("[A] frame 2 dropped");
  vd::Log::Error("[A] frame 2 dropped ");
  vd::Log::Error("[A] frame 1 dropped");
  EXPECT_EQ(log->Texts(), (std::vector<std::string>{"[A] frame 1 dropped", "[A] frame 2 dropped", "[A] frame 2 dropped",
                                                    "[A] frame 2 dropped "}));
  EXPECT_EQ(log->Lines()[2].level, vd::LogLevel::Warning);
}

// A capture added (or cleared) after a line was written sees that line again: adding a sink forgets, and the
// summary pending for the earlier capture goes to it before it is removed.
TEST(LogFlood, EachCaptureSeesEveryDistinctLineFromItsStart) {
  vd::ScopedLogClock clock;
  const std::string line = "[A] server closed";
  {
    vd::ScopedLogCapture first;
    vd::Log::Error(line);
    vd::Log::Error(line);
    EXPECT_EQ(first->Texts(), (std::vector<std::string>{line}));
    {
      vd::ScopedLogCapture second;
      vd::Log::Error(line);
      EXPECT_EQ(second->Texts(), (std::vector<std::string>{line}));
    }
    EXPECT_EQ(first->Texts(), (std::vector<std::string>{line, line + " ... repeated 1 times", line}));
  }
  vd::ScopedLogCapture third;
  vd::Log::Error(line);
  EXPECT_EQ(third->Texts(), (std::vector<std::string>{line}));
  // Clearing a capture starts it over the same way (tables of cases clear between cases).
  vd::Log::Error(line);
  third->Clear();
  vd::Log::Error(line);
  EXPECT_EQ(third->Texts(), (std::vector<std::string>{line}));
}

// More distinct texts than are watched: each still goes out once, and repeats of the one let go
// early are summed up before it goes.
TEST(LogFlood, WatchedTextsAreBounded) {
  vd::ScopedLogClock clock;
  vd::ScopedLogCapture log;
  vd::Log::Error("[A] first");
  vd::Log::Error("[A] first");
  for (std::size_t i = 0; i < vd::Log::kMaxTrackedLines; ++i) vd::Log::Error("[A] other " + std::to_string(i));
  const auto texts = log->Texts();
  ASSERT_EQ(texts.size(), vd::Log::kMaxTrackedLines + 2);
  EXPECT_EQ(texts[0], "[A] first");
  EXPECT_EQ(texts[texts.size() - 2], "[A] first ... repeated 1 times");
  vd::Log::Error("[A] first");  // no longer watched
  EXPECT_EQ(log->Texts().back(), "[A] first");
}

// Threads flooding the same line: every line is accounted for, none twice.
TEST(LogFlood, FloodFromManyThreadsIsCountedExactly) {
  vd::ScopedLogCapture log;
  const std::string line = "[Receive] message stack full";
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) vd::Log::Error(line);
    });
  for (auto& t : threads) t.join();
  vd::Log::Flush();
  EXPECT_EQ(Accounted(*log, line), 80000u);
  EXPECT_LT(log->Texts().size(), 100u);
}

}  // namespace
