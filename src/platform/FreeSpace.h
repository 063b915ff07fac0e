// How much a volume can still take. Blocking disk access on the calling thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The bytes an unprivileged writer may still store on the volume that holds `folder`; none
// when the system cannot tell.
std::optional<std::uint64_t> FreeBytesAt(const std::string& folder);
