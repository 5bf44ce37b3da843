# Checks the direction of the arrows between the core's libraries, over their declared links and over
# every include in their sources:
# - no core library reaches Qt, by a link or by an include;
# - list, text and files reach no network code (net, Boost.Beast/Asio, OpenSSL);
# - a source of folder F includes "X/..." only where tracking_F reaches tracking_X.
# Run as: cmake -DCORE=<the tracking folder> -DARROWS=<core-arrows.cmake of the build> -P CheckArrows.cmake
cmake_minimum_required(VERSION 3.25)
include(${ARROWS})

set(folders text files web settings page history net api job list summary store schedule)
set(failures "")

include(${CMAKE_CURRENT_LIST_DIR}/Arrows.cmake)

foreach(folder IN LISTS folders)
  reach(tracking_${folder} reached)
  foreach(item IN LISTS reached)
    if(item MATCHES "Qt")
      list(APPEND failures "tracking_${folder} links ${item}")
    endif()
  endforeach()
  if(folder MATCHES "^(list|text|files)$")
    foreach(item IN LISTS reached)
      if(item MATCHES "^(tracking_net|OpenSSL::.*|Boost::url)$")
        list(APPEND failures "tracking_${folder} reaches network code: ${item}")
      endif()
    endforeach()
  endif()

  file(GLOB sources ${CORE}/${folder}/*.h ${CORE}/${folder}/*.cpp)
  foreach(source IN LISTS sources)
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS includes)
      if(line MATCHES "[<\"](Q[A-Za-z]*|qt[a-z0-9]*|QtCore|QtGui|QtWidgets)[/>\".]")
        list(APPEND failures "${source}: ${line}")
      elseif(line MATCHES "<boost/(asio|beast)" AND folder MATCHES "^(list|text|files)$")
        list(APPEND failures "${source}: ${line}")
      elseif(line MATCHES "<openssl/" AND folder MATCHES "^(list|text|files)$")
        list(APPEND failures "${source}: ${line}")
      elseif(line MATCHES "\"([a-z]+)/[^\"]+\"")
        if(NOT tracking_${CMAKE_MATCH_1} IN_LIST reached)
          list(APPEND failures "${source}: ${line} (tracking_${folder} does not use tracking_${CMAKE_MATCH_1})")
        endif()
      elseif(line MATCHES "\"[^\"]+\"")
        list(APPEND failures "${source}: ${line} (an include names its folder)")
      endif()
    endforeach()
  endforeach()
endforeach()

list(LENGTH folders count)
report_arrows("${failures}" "The core's arrows are broken" "The arrows hold for ${count} core libraries.")
