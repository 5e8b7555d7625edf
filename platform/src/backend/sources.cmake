target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/audio_capture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/backend.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input_replay.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input_script.cpp
  ${CMAKE_CURRENT_LIST_DIR}/registry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screenshot.cpp)
