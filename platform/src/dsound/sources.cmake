target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/buffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dsound.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mixer.cpp)
