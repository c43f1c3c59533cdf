# SPDX-License-Identifier: MIT
# parquetta_soname(VAR LIBRARY_FILE): VAR set to the SONAME recorded in the shared library
# LIBRARY_FILE, the name that the linker would write into a program and that the program then
# loads itself, when it first needs the library.
function(parquetta_soname var library)
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${library} OUTPUT_VARIABLE headers RESULT_VARIABLE read)
  string(REGEX MATCH "SONAME +([^ \n]+)" soname "${headers}")
  if(NOT read EQUAL 0 OR NOT CMAKE_MATCH_1)
    message(FATAL_ERROR "cannot read the SONAME of ${library}")
  endif()
  set(${var} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()
