target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../backend.cpp
  ${CMAKE_CURRENT_LIST_DIR}/headless.cpp)
target_include_directories(platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../../testing/include)
