target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ddraw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/palette.cpp
  ${CMAKE_CURRENT_LIST_DIR}/surface.cpp)
