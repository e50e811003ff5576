# Placeholder until the song generator exists: a song_3.mm of the right length, all zero.
add_executable(drift_placeholder_song ${CMAKE_SOURCE_DIR}/tools/PlaceholderSong.cpp)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/song_3.mm
  COMMAND drift_placeholder_song ${CMAKE_BINARY_DIR}/song_3.mm
  DEPENDS drift_placeholder_song)
add_custom_target(drift_song ALL DEPENDS ${CMAKE_BINARY_DIR}/song_3.mm)
