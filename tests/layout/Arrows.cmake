# What the layout checks share.

# What a library reaches through its links, itself included: the libraries (by target name) and the
# other links. The arrows come from the files the build writes: links_<folder> for tracking_<folder>,
# links_shell_<room> for shell_<room>.
function(reach library out)
  set(seen "")
  set(todo ${library})
  while(todo)
    list(POP_FRONT todo current)
    if(current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    if(current MATCHES "^tracking_(.+)$")
      list(APPEND todo ${links_${CMAKE_MATCH_1}})
    elseif(current MATCHES "^shell_[a-z]+$")
      list(APPEND todo ${links_${current}})
    endif()
  endwhile()
  set(${out} "${seen}" PARENT_SCOPE)
endfunction()

# Ends a check: every failure, or the words that say the arrows hold.
function(report_arrows failures broken held)
  if(failures)
    list(JOIN failures "\n  " text)
    message(FATAL_ERROR "${broken}:\n  ${text}")
  endif()
  message(STATUS "${held}")
endfunction()
