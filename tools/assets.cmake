# Placeholder until the asset generators exist: zero-filled assets of the right sizes.
add_library(drift_assets STATIC ${CMAKE_SOURCE_DIR}/tools/PlaceholderAssets.cpp)
target_include_directories(drift_assets PUBLIC ${CMAKE_SOURCE_DIR})
