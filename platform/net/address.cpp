/*
 * Holds an IPv4 or IPv6 socket address as a value and turns host names into lists of them.
 * FromSockaddr is where an Address gets filled: FromNumeric, the loopback makers and Resolve go
 * through it, so a non-empty Address is AF_INET or AF_INET6 with its full length. Port, SetPort,
 * ToString and the comparison rely on that when they choose the sockaddr type to read.
 */
#include "platform/net/address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace vd::net {

std::optional<Address> Address::FromSockaddr(const sockaddr* addr, socklen_t len) {
  if (addr == nullptr) return std::nullopt;
  socklen_t need = 0;
  // The family is read only when len covers sa_family_t, and need stays 0 for other families. An
  // AF_INET6 address given with the length of a sockaddr_in is refused, since len < need.
  if (len >= static_cast<socklen_t>(sizeof(sa_family_t))) {
    if (addr->sa_family == AF_INET) need = sizeof(sockaddr_in);
    if (addr->sa_family == AF_INET6) need = sizeof(sockaddr_in6);
  }
  if (need == 0 || len < need) return std::nullopt;
  Address a;
  std::memcpy(&a.storage_, addr, need);
  a.len_ = need;
  return a;
}

std::optional<Address> Address::FromNumeric(std::string_view ip, std::uint16_t port) {
  // inet_pton needs a terminated string, which a string_view does not promise.
  std::string text(ip);
  sockaddr_in v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    return FromSockaddr(reinterpret_cast<sockaddr*>(&v4), sizeof v4);
  }
  sockaddr_in6 v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    return FromSockaddr(reinterpret_cast<sockaddr*>(&v6), sizeof v6);
  }
  return std::nullopt;
}

// The literal parses as IPv4, so the optional holds a value and can be dereferenced.
Address Address::Loopback4(std::uint16_t port) { return *FromNumeric("127.0.0.1", port); }
Address Address::Loopback6(std::uint16_t port) { return *FromNumeric("::1", port); }

std::uint16_t Address::Port() const {
  if (Family() == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&storage_)->sin_port);
  if (Family() == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage_)->sin6_port);
  return 0;
}

void Address::SetPort(std::uint16_t port) {
  if (Family() == AF_INET) reinterpret_cast<sockaddr_in*>(&storage_)->sin_port = htons(port);
  if (Family() == AF_INET6) reinterpret_cast<sockaddr_in6*>(&storage_)->sin6_port = htons(port);
}

std::string Address::ToString() const {
  char ip[INET6_ADDRSTRLEN] = {};
  if (Family() == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&storage_)->sin_addr, ip, sizeof ip);
    return std::string(ip) + ":" + std::to_string(Port());
  }
  if (Family() == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&storage_)->sin6_addr, ip, sizeof ip);
    // The brackets keep the colons of the address apart from the one before the port.
    return "[" + std::string(ip) + "]:" + std::to_string(Port());
  }
  return {};
}

// Fields are compared one by one so that padding and the IPv6 flow label do not count. The
// IPv4-mapped IPv6 form of an address differs in family and so is not equal to the IPv4 one.
bool Address::operator==(const Address& other) const {
  if (Family() != other.Family()) return false;
  if (Family() == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&storage_);
    const auto* b = reinterpret_cast<const sockaddr_in*>(&other.storage_);
    return a->sin_port == b->sin_port && a->sin_addr.s_addr == b->sin_addr.s_addr;
  }
  if (Family() == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&storage_);
    const auto* b = reinterpret_cast<const sockaddr_in6*>(&other.storage_);
    return a->sin6_port == b->sin6_port && a->sin6_scope_id == b->sin6_scope_id &&
           std::memcmp(&a->sin6_addr, &b->sin6_addr, sizeof a->sin6_addr) == 0;
  }
  return true;  // both empty
}

ResolveResult Resolve(const std::string& host, std::uint16_t port, SocketKind kind) {
  ResolveResult result;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Naming one socket type keeps getaddrinfo from listing the same address once per type.
  hints.ai_socktype = kind == SocketKind::kStream ? SOCK_STREAM : SOCK_DGRAM;
  addrinfo* list = nullptr;
  int rc = getaddrinfo(host.c_str(), nullptr, &hints, &list);
  if (rc != 0) {
    // For EAI_SYSTEM the actual cause is in errno.
    result.error = rc == EAI_SYSTEM ? std::system_category().message(errno) : gai_strerror(rc);
    return result;
  }
  for (const addrinfo* ai = list; ai; ai = ai->ai_next) {
    if (auto a = Address::FromSockaddr(ai->ai_addr, ai->ai_addrlen)) {
      a->SetPort(port);
      result.addresses.push_back(*a);
    }
  }
  // FromSockaddr copied the bytes, so the results outlive the list.
  freeaddrinfo(list);
  if (result.addresses.empty()) result.error = "no IPv4 or IPv6 address";
  return result;
}

}  // namespace vd::net
