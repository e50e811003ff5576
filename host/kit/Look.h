// SPDX-License-Identifier: MIT
// How the picture is shown to a person: the even-pixel picture, or as a VGA monitor drew it
// (CrtLook.h). It is how one watches, not part of the run: a replay does not carry it, and
// the recording is the same either way.
#pragma once

namespace host {

enum class Look { Sharp, Crt };

}  // namespace host
