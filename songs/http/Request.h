// What the service reads from a request before it answers: whether it was meant for this
// service at all, and which bytes of a song a player asks for.
#pragma once

#include <cstdint>
#include <string_view>

namespace songs {

// Whether a Host header's value names this service listening on `port` of the loopback:
// "127.0.0.1:PORT", "localhost:PORT" or "[::1]:PORT" (names in any letter case; without the
// port only when it is 80). Any other name is another origin: a web page that made its own
// name point at 127.0.0.1 (DNS rebinding) still sends its own name here.
bool IsOwnHost(std::string_view host, int port);

// The bytes of a `size`-byte file that a Range header asks for.
struct ByteRange {
  enum Kind {
    kWhole,          // no range, or one the service does not serve in parts: answer it all
    kPart,           // [first, first + length)
    kUnsatisfiable,  // the range starts past the end (or asks for the last 0 bytes)
  };
  Kind kind = kWhole;
  std::uint64_t first = 0;
  std::uint64_t length = 0;
};

// Reads one "bytes=" range: "a-b", "a-" or "-n" (the last n bytes), its end cut to the file.
// A malformed header, another unit or several ranges give kWhole: HTTP lets a server ignore
// a Range it does not serve, and players ask for one range.
ByteRange ReadRange(std::string_view header, std::uint64_t size);

}  // namespace songs
