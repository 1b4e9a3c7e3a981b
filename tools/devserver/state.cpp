/*
 * Turns the text form of a fault target into one of the switches held by State, and renders the
 * counters as JSON. SetFault resolves the name through FindFault, then checks the kind against the
 * resolved switch, and changes the switch only when both steps succeed.
 */
#include "tools/devserver/state.h"

#include <charconv>

#include <nlohmann/json.hpp>

namespace vd::devserver {

FaultSwitch* State::FindFault(const std::string& target) {
  if (target == "update") return &updateFault;
  if (target == "game") return &gameFault;
  if (target == "chat") return &chatFault;
  if (target == "kcp") return &kcpFault;
  // The size test leaves a bare "host" without an index to the nullptr at the end.
  if (target.rfind("host", 0) == 0 && target.size() > 4) {
    std::size_t index = 0;
    const char* begin = target.data() + 4;
    const char* end = target.data() + target.size();
    auto [last, ec] = std::from_chars(begin, end, index);
    // The number must fill the rest of the name and lie below the count of host ports. With two
    // ports, "host1" gives the second switch, while "host2" and "host1x" give nullptr.
    if (ec == std::errc() && last == end && index < hostFaults.size()) return &hostFaults[index];
  }
  return nullptr;
}

bool State::SetFault(const FaultTarget& target, std::string* error) {
  FaultSwitch* fault = FindFault(target.target);
  if (!fault) {
    *error = "no fault target '" + target.target + "' (update, host0.." + "host" +
             std::to_string(hostFaults.size() - 1) + ", game, kcp, chat)";
    return false;
  }
  const FaultKind kind = target.fault.kind;
  const bool connectionKind = kind == FaultKind::Close || kind == FaultKind::Flood, datagramKind = kind == FaultKind::Drop;
  // Close and Flood act on the game and chat connections, Drop on kcp, and the remaining kinds on
  // update and the hosts. Comparing switch addresses avoids parsing the name again.
  const bool fits = fault == &kcpFault                             ? datagramKind
                    : (fault == &gameFault || fault == &chatFault) ? connectionKind
                                                                   : !connectionKind && !datagramKind;
  // None passes for every target, so it can be set without knowing which kinds the target takes.
  if (kind != FaultKind::None && !fits) {
    *error = std::string("fault '") + FaultKindName(kind) + "' does not apply to " + target.target;
    return false;
  }
  fault->Set(target.fault);
  return true;
}

std::string Counters::ToJson() const {
  // The ordered type keeps the keys in the order of insertion. Each counter is loaded by itself,
  // so counts that change during the call may come from slightly different moments.
  nlohmann::ordered_json j;
  j["requests"] = requests.load();
  j["update_requests"] = updateRequests.load();
  j["manifests_served"] = manifestsServed.load();
  j["bundles_downloaded"] = bundlesDownloaded.load();
  j["bytes_served"] = bytesServed.load();
  j["faults"] = faults.load();
  j["game_connections"] = gameConnections.load();
  j["game_frames_received"] = gameFramesReceived.load();
  j["game_frames_sent"] = gameFramesSent.load();
  j["game_script_mismatches"] = gameScriptMismatches.load();
  j["chat_connections"] = chatConnections.load();
  j["chat_logins"] = chatLogins.load();
  j["chat_messages_received"] = chatMessagesReceived.load();
  j["chat_messages_sent"] = chatMessagesSent.load();
  j["demo_files"] = demoFiles.load();
  j["demo_images"] = demoImages.load();
  j["demo_uploads"] = demoUploads.load();
  j["demo_signed_uploads"] = demoSignedUploads.load();
  j["demo_uploads_refused"] = demoUploadsRefused.load();
  j["demo_samples"] = demoSamples.load();
  j["demo_ftue_actions"] = demoFtueActions.load();
  j["demo_ftue_documents"] = demoFtueDocuments.load();
  j["demo_ftue_documents_refused"] = demoFtueDocumentsRefused.load();
  j["demo_ftue_reads"] = demoFtueReads.load();
  return j.dump();
}

}  // namespace vd::devserver
