#pragma once

namespace sv {

// How a mail connection is secured; the ordinals are stored in task files.
enum class TSecTransfer {
  stNone,     // no TLS
  stExplicit, // TLS when the server offers it
  stRequired, // TLS required, started explicitly
  stImplicit  // TLS from the start of the connection
};

} // namespace sv
