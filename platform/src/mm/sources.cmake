target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/mmio.cpp
  ${CMAKE_CURRENT_LIST_DIR}/timers.cpp)
