target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/dplay.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wire.cpp)
