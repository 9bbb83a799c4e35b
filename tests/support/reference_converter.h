#pragma once

#include <optional>

#include "fakes.h"

namespace torvane {

// The .DAT that the rules give for `source`, computed byte by byte as
// plainly as possible, or nothing where the source is not a KORU file.
std::optional<Bytes> reference_dat(const Bytes& source);

}  // namespace torvane
