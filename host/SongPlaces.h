// SPDX-License-Identifier: MIT
// Where the program's current directory is: the first place that holds the song, so that
// the demo plays whether it is started from the build tree, a shell anywhere or a launcher.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace host {

// The places looked at, in order, for a program in directory `program` started in
// `working`: the working directory, the program's own directory, the data directory beside
// the program as installed, and the data directory of the prefix the build was configured
// for (the same place unless the tree was installed elsewhere).
std::vector<std::string> SongPlaces(const std::string& working, const std::string& program);

// This process's places: its working directory and the directory of its executable.
std::vector<std::string> HostSongPlaces();

struct SongSearch {
  std::optional<std::string> directory;  // the first place holding the file
  std::string missing;                   // when none does: one line naming every place
};

// Looks for the file in the places in order; a place named twice is looked at once.
SongSearch FindSong(const std::vector<std::string>& places, const std::string& file);

}  // namespace host
