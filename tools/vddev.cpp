// vddev: the local development server (update protocol, download hosts, game server, chat server)
// on 127.0.0.1. Prints the ports it bound as one JSON line on stdout, serves until SIGINT or
// SIGTERM, then prints its counts as one JSON line. Exit status 0 after a clean stop, 1 when it
// cannot start, 2 on a usage error. See tools/README.md.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <cstdio>
#include <string>

#include "platform/core/log.h"
#include "tools/devserver/dev_server.h"

int main(int argc, char** argv) {
  std::string error;
  auto options = vd::devserver::ParseArguments(argc, argv, &error);
  if (!options) {
    std::fprintf(stderr, "vddev: %s\n%s", error.c_str(), vd::devserver::Usage());
    return 2;
  }
  vd::Log::SetDefaultLevel(vd::LogLevel::Warning);

  // The signals are taken by sigwait below; every service thread inherits the blocked mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  vd::devserver::DevServer server(std::move(*options));
  if (!server.Start(&error)) {
    std::fprintf(stderr, "vddev: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s\n", server.ports().ToJson().c_str());
  std::fflush(stdout);

  // A server whose parent is gone (a crashed test, a killed script) stops as if signalled, so
  // that nothing keeps holding the parent's output open.
  std::thread([parent = getppid()] {
    while (getppid() == parent) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(getpid(), SIGTERM);
  }).detach();

  int signalNumber = 0;
  sigwait(&stopSignals, &signalNumber);
  server.Stop();
  std::printf("%s\n", server.CountsJson().c_str());
  std::fflush(stdout);
  return 0;
}
