# SPDX-License-Identifier: MIT
# Installs the parquetta package where the interpreter finds it under the install prefix:
# Debian's python3 has a scheme of its own for /usr (deb_system) and one for everything else
# (posix_local, which adds "local"); other interpreters use posix_prefix.
if(PARQUETTA_PYTHON_INSTALL_DIR)
  set(relative "${PARQUETTA_PYTHON_INSTALL_DIR}")
else()
  execute_process(
    COMMAND "${PARQUETTA_PYTHON_EXECUTABLE}" -c [=[
import sys, sysconfig
names = sysconfig.get_scheme_names()
prefix = sys.argv[1].rstrip("/")
scheme = "deb_system" if prefix == "/usr" and "deb_system" in names else "posix_prefix"
path = sysconfig.get_path("platlib", scheme, vars={"base": "/P", "platbase": "/P"})
print(path[len("/P/"):])
]=] "${CMAKE_INSTALL_PREFIX}"
    OUTPUT_VARIABLE relative OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR relative STREQUAL "")
    message(FATAL_ERROR "cannot ask ${PARQUETTA_PYTHON_EXECUTABLE} where packages go")
  endif()
  # posix_prefix names site-packages; Debian's interpreter reads dist-packages outside /usr.
  if(EXISTS /usr/lib/python3/dist-packages)
    string(REPLACE "site-packages" "dist-packages" relative "${relative}")
  endif()
endif()
file(INSTALL ${PARQUETTA_PACKAGE_FILES} DESTINATION "${CMAKE_INSTALL_PREFIX}/${relative}/parquetta")
file(INSTALL ${PARQUETTA_DIST_INFO} DESTINATION "${CMAKE_INSTALL_PREFIX}/${relative}")
