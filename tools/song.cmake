# Placeholder until the song generator exists: no song_3.mm is produced.
add_custom_target(drift_song)
