// SPDX-License-Identifier: MIT
// One run of the demo on a fresh virtual PC, played by a real-time front end and optionally recorded.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "host/Options.h"
#include "host/kit/FrontEnd.h"
#include "pc/Host.h"

namespace host {

// How long a run through the whole demo without keys lasts in virtual time (the video's
// progress line reckons against it; a test holds it to a real run's end).
constexpr pc::Time kWholeRunLength = 4844 * pc::kPicosPerSecond / 100;  // 0:48.44

// The machine configuration the options describe, with the host's clock as the start time
// unless --time gave one.
pc::Config MachineConfig(const Options& options);

// Runs the demo to its end and returns the exit code. Writes the recording when asked,
// prints the final text screen's lines to standard output and host diagnostics to stderr.
// With a start moment the run before it goes unseen and unrecorded; a run that ends before
// it records nothing and ends with kExitUsage.
int RunDemo(const Options& options, FrontEnd* frontEnd);

}  // namespace host
