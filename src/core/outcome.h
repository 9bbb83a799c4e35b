#pragma once

namespace torvane {

// How a conversion phase ended. The run sequence turns it into a message.
enum class Outcome {
  kDone,
  kReadFailed,   // the source reported an I/O error
  kWriteFailed,  // the target could not be written
};

}  // namespace torvane
