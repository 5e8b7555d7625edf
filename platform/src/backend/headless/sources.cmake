target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/headless.cpp
  ${CMAKE_CURRENT_LIST_DIR}/headless_audio.cpp)
# The headless backend is the tests' backend: it keeps the message boxes it
# answered in the test-control API's own record.
target_include_directories(platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../../testing/include)
