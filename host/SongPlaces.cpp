// SPDX-License-Identifier: MIT
#include "host/SongPlaces.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "host/kit/ProgramFolder.h"

namespace host {

namespace fs = std::filesystem;

std::vector<std::string> SongPlaces(const std::string& working, const std::string& program) {
  std::vector<std::string> places = {working};
  if (!program.empty()) {
    places.push_back(program);
    places.push_back((fs::path(program) / DRIFT_DATA_FROM_BIN).lexically_normal().string());
  }
  places.push_back(DRIFT_DATA_DIR);
  return places;
}

std::vector<std::string> HostSongPlaces() {
  std::error_code error;
  const fs::path working = fs::current_path(error);
  const fs::path cwd = error ? fs::path(".") : working;
  return SongPlaces(cwd.string(), ProgramFolder().string());
}

SongSearch FindSong(const std::vector<std::string>& places, const std::string& file) {
  SongSearch search;
  std::vector<std::string> looked;
  for (const std::string& place : places) {
    std::error_code error;
    fs::path canonical = fs::weakly_canonical(place, error);
    const std::string name = error ? place : canonical.string();
    if (std::find(looked.begin(), looked.end(), name) != looked.end()) continue;
    looked.push_back(name);
    if (fs::is_regular_file(fs::path(place) / file, error)) {
      search.directory = place;
      return search;
    }
  }
  search.missing = file + " is not in any of the places looked at:";
  for (size_t i = 0; i < looked.size(); ++i) search.missing += (i ? ", " : " ") + looked[i];
  return search;
}

}  // namespace host
