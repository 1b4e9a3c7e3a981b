// Socket addresses (IPv4 and IPv6) and host-name resolution.
//
// An Address is a plain value: copy it freely between threads. Resolve() blocks in getaddrinfo and is
// safe from any thread.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vd::net {

class Address {
 public:
  Address() = default;
  // Copies an IPv4 or IPv6 socket address; anything else (or a short length) yields nullopt.
  static std::optional<Address> FromSockaddr(const sockaddr* addr, socklen_t len);
  // A numeric IPv4 or IPv6 address ("127.0.0.1", "::1"); names are not looked up here.
  static std::optional<Address> FromNumeric(std::string_view ip, std::uint16_t port);
  static Address Loopback4(std::uint16_t port);
  static Address Loopback6(std::uint16_t port);

  bool Empty() const { return len_ == 0; }
  int Family() const { return Empty() ? AF_UNSPEC : storage_.ss_family; }
  std::uint16_t Port() const;
  void SetPort(std::uint16_t port);
  const sockaddr* Raw() const { return reinterpret_cast<const sockaddr*>(&storage_); }
  socklen_t Length() const { return len_; }
  // "127.0.0.1:80", "[::1]:80"; "" when empty.
  std::string ToString() const;

  // Same family, address, port (and IPv6 scope). Callers use it to accept datagrams from one peer only.
  bool operator==(const Address& other) const;
  bool operator!=(const Address& other) const { return !(*this == other); }

 private:
  sockaddr_storage storage_{};
  socklen_t len_ = 0;
};

enum class SocketKind { kStream, kDatagram };

struct ResolveResult {
  std::vector<Address> addresses;  // in the resolver's order of preference
  std::string error;               // the resolver's text when addresses is empty
  bool Ok() const { return !addresses.empty(); }
};

// Looks up host (a name or a numeric address) for IPv4 and IPv6 and gives every address the port.
ResolveResult Resolve(const std::string& host, std::uint16_t port, SocketKind kind);

}  // namespace vd::net
