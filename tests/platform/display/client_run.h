#pragma once
// The client executable run by the display tests: its exit status and its error output's lines.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_files.h"

namespace {

struct ClientRun {
  int status;
  std::vector<std::string> lines;  // of the error output
};

ClientRun RunClient(const std::vector<std::string>& args, std::vector<std::string> env = {}) {
  const std::filesystem::path err = vd::testing::FreshTempDir("display_client") / "err.txt";
  std::vector<std::string> argv{VD_BINARY_DIR "/app/vandorill"};
  argv.insert(argv.end(), args.begin(), args.end());
  vd::testing::ChildProcess::Options o;
  o.out = vd::testing::ChildProcess::Stream::Null;
  o.err = vd::testing::ChildProcess::Stream::File;
  o.errFile = err.string();
  o.env = std::move(env);
  vd::testing::ChildProcess child(argv, o);
  ClientRun r{child.Wait(std::chrono::seconds(60)), {}};
  std::ifstream in(err);
  for (std::string line; std::getline(in, line);) r.lines.push_back(line);
  std::filesystem::remove_all(err.parent_path());
  return r;
}

}  // namespace
