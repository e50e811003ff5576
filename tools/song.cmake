# SPDX-License-Identifier: MIT
# The song: song_3.mm composed by the song generator, beside the program in the build dir.
add_executable(drift_song_generator ${CMAKE_SOURCE_DIR}/tools/SongGenerator.cpp
  ${CMAKE_SOURCE_DIR}/tools/SongSynth.cpp)
target_include_directories(drift_song_generator PRIVATE ${CMAKE_SOURCE_DIR})
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/song_3.mm
  COMMAND drift_song_generator ${CMAKE_BINARY_DIR}/song_3.mm
  DEPENDS drift_song_generator)
add_custom_target(drift_song ALL DEPENDS ${CMAKE_BINARY_DIR}/song_3.mm)

# A report on how the song sounds when played: peak, loudness, waveform and spectrogram.
add_executable(drift_song_report ${CMAKE_SOURCE_DIR}/tools/SongReport.cpp)
target_link_libraries(drift_song_report PRIVATE drift_host)
