target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/sdl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdl_audio.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdl_audio_convert.cpp)
target_link_libraries(platform PRIVATE PkgConfig::SDL2)
