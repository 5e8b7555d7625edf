# The "TCP/IP" DirectPlay provider, one unit per responsibility (see dplay_object.h).
target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/addresses.cpp
  ${CMAKE_CURRENT_LIST_DIR}/connection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dplay_object.cpp
  ${CMAKE_CURRENT_LIST_DIR}/enumeration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/faults.cpp
  ${CMAKE_CURRENT_LIST_DIR}/inbox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/network_thread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/routing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session_guest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session_host.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wire.cpp)
