#pragma once
// The demo's HTTP side of the development server, on the update port, below /demo/:
//   GET  /demo/file/NAME           a small text file naming NAME
//   GET  /demo/image/W/H           a W x H PNG (1..256 each) of a fixed gradient
//   POST /demo/upload              the form upload: user_id, catalog, base64_content, app_id,
//                                  filename (all present; base64_content base64)
//   POST /demo/upload-image?appid=A&serverid=S&sign=G
//                                  the signed upload: G must be the MD5 of A + the sign key + A,
//                                  the body one multipart file "photo" holding a PNG
//   POST /demo/samples             a performance sample (the eleven form fields)
//   GET  /demo/samples/last        the last sample as JSON
//   POST /demo/ftue/action         a tutorial action ended: player (decimal), name
//   POST /demo/ftue/sections       the tutorial progress: player, document (a JSON object whose
//                                  "SectionTags" is an array of objects, at most 1 MiB), end
//                                  ("true" or "false"); stored as the player's copy
//   GET  /demo/ftue/progress?player=P   the player's stored document ("null" for none)
//   GET  /demo/ftue/actions?player=P    the player's reported actions, in order, as a JSON array
// The sign key is the environment setting VD_UPLOAD_SIGN_KEY; without it every signed upload is
// refused. Every answer counts into the shared counters.
#include <string>

#include "tools/devserver/state.h"

namespace httplib {
class Server;
}

namespace vd::devserver {

void AddDemoRoutes(httplib::Server& server, State& state);

// The PNG the demo image route answers.
std::string DemoImagePng(int width, int height);
// True when the text is a tutorial progress document as the demo server stores it.
bool IsFtueProgressDocument(const std::string& text);
// The sign that the demo server expects for an application id.
std::string DemoUploadSign(const std::string& appid, const std::string& key);

}  // namespace vd::devserver
