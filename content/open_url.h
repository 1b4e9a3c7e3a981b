#pragma once
// ZV::Util::OpenURL: asks the device to open an address (a browser, the application store).
//
// The request goes to the installed opener. Until the platform utilities install theirs, the
// default opener only logs "[OpenURL] <url>" at info level. Openers must hand the address to the
// device without a shell; callers decide which addresses they open (the update screen opens only
// http and https ones, see IsWebAddress).
// Main thread only.
#include <functional>
#include <string>
#include <string_view>

namespace ZV::Util {

using URLOpener = std::function<void(const std::string& url)>;

void OpenURL(const std::string& url);
// Installs the opener (null restores the default one).
void SetURLOpener(URLOpener opener);

// True for an address with the scheme http or https (any case), something after "://", and no
// control character or blank anywhere.
bool IsWebAddress(std::string_view url);

}  // namespace ZV::Util
