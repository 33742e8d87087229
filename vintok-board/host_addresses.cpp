// Platform file: the addresses of this computer for Windows and for POSIX
// systems.
#include "vintok-board/host_addresses.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h, which it needs.
#include <iphlpapi.h>
#else
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#endif

#include <cstring>

namespace vintok::board {
namespace {

// The text of an IPv4 or IPv6 socket address; an IPv6 one in brackets, as
// it stands in an address to open. Empty for one to leave out: another
// family, IPv6 when only IPv4 is served, or a link-local IPv6 address (it
// needs a zone that a browser cannot take).
std::string HostText(const sockaddr* address, bool withV6) {
  char text[INET6_ADDRSTRLEN] = "";
  if (address->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
    return text;
  }
  if (!withV6 || address->sa_family != AF_INET6) return "";
  const in6_addr& v6 = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
  if (IN6_IS_ADDR_LINKLOCAL(&v6)) return "";
  inet_ntop(AF_INET6, &v6, text, sizeof text);
  return "[" + std::string(text) + "]";
}

#ifdef _WIN32

// Every address of every adapter that is up, the loopback one included.
std::vector<std::string> ComputerHosts(bool withV6) {
  const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  ULONG size = 16 * 1024;
  std::vector<char> buffer;
  ULONG result = ERROR_BUFFER_OVERFLOW;
  // The list may grow between the call that sizes it and the one that fills it.
  for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.resize(size);
    result = GetAdaptersAddresses(AF_UNSPEC, flags, nullptr,
                                  reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  if (result != NO_ERROR) return {"localhost"};
  std::vector<std::string> hosts;
  for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter != nullptr;
       adapter = adapter->Next) {
    if (adapter->OperStatus != IfOperStatusUp) continue;
    for (auto* at = adapter->FirstUnicastAddress; at != nullptr; at = at->Next) {
      std::string text = HostText(at->Address.lpSockaddr, withV6);
      if (!text.empty()) hosts.push_back(std::move(text));
    }
  }
  return hosts;
}

#else

std::vector<std::string> ComputerHosts(bool withV6) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {"localhost"};
  std::vector<std::string> hosts;
  for (ifaddrs* at = list; at != nullptr; at = at->ifa_next) {
    if (at->ifa_addr == nullptr || (at->ifa_flags & IFF_UP) == 0) continue;
    std::string text = HostText(at->ifa_addr, withV6);
    if (!text.empty()) hosts.push_back(std::move(text));
  }
  freeifaddrs(list);
  return hosts;
}

#endif

}  // namespace

std::vector<std::string> HostsToOpen(const std::string& host) {
  if (host != "0.0.0.0" && host != "::") {
    const bool v6 = host.find(':') != std::string::npos;
    return {v6 ? "[" + host + "]" : host};
  }
  return ComputerHosts(host == "::");
}

std::string LookupFailure(int code) {
#ifdef _WIN32
  // Windows words these differently; an operator's notes and the tests hold
  // the words that the Linux board says.
  switch (code) {
    case EAI_NONAME:
      return "Name or service not known";
    case EAI_AGAIN:
      return "Temporary failure in name resolution";
    case EAI_FAIL:
      return "Non-recoverable failure in name resolution";
    case EAI_NODATA:
      return "No address associated with hostname";
    case EAI_SERVICE:
      return "Servname not supported for ai_socktype";
    case EAI_FAMILY:
      return "ai_family not supported";
    case EAI_MEMORY:
      return "Memory allocation failure";
    default:
      return "name lookup failed (" + std::to_string(code) + ")";
  }
#else
  return gai_strerror(code);
#endif
}

}  // namespace vintok::board
