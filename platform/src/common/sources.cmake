target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/debug_sink.cpp
  ${CMAKE_CURRENT_LIST_DIR}/faults.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings.cpp)
