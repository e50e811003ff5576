// SPDX-License-Identifier: MIT
// How a message quotes outside input (a command line, a replay, a link): never a raw
// control character, which could drive the reader's terminal (an ESC sequence, a CR that
// writes over the line), and never a value too long to read.
//
//   - C0 controls and DEL as \t, \n, \r or \xHH (\x00, \x1B); a backslash as \\;
//   - C1 controls and the invisible direction marks and overrides (U+200E, U+202E...) as
//     \uXXXX; a byte that is not UTF-8 as \xHH;
//   - past `most` characters the text is cut with "…".
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace host {

constexpr size_t kQuotedMost = 60;  // characters of a quoted value
constexpr size_t kPathMost = 200;   // characters of a file's name in a message

// The text as a message shows it: escaped and cut.
std::string Shown(std::string_view text, size_t most = kQuotedMost);
// The same in single quotes: 'value'.
std::string Quoted(std::string_view text, size_t most = kQuotedMost);
// True when the text holds a control character (C0, DEL, C1) or an invisible direction
// mark or override: a value that holds one is a bad value.
bool HasControl(std::string_view text);

}  // namespace host
