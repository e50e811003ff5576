// SPDX-License-Identifier: MIT
// The text screen's characters as a terminal shows them: code page 437 to UTF-8.
#pragma once
#include <string>
#include <string_view>

namespace host {

std::string Cp437ToUtf8(std::string_view text);

}  // namespace host
