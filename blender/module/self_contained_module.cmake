# SPDX-License-Identifier: GPL-3.0-or-later
# The module of the add-on's packages: the static archives and the C++ runtime kept inside it,
# only PyInit__core shown (so that they meet no other copy in Blender's process); the standard
# streams that Debian's archives reach directly, bound at load; and a run path of its own folder,
# where the carried OpenEXR libraries and theirs are found (DT_RPATH, which also serves their
# own dependencies).
target_sources(parquetta_python PRIVATE ${PROJECT_SOURCE_DIR}/blender/module/standard_streams.cpp)
target_link_options(parquetta_python PRIVATE -static-libstdc++ -static-libgcc -Wl,--exclude-libs,ALL -Wl,--disable-new-dtags
  -Wl,--version-script=${PROJECT_SOURCE_DIR}/blender/module/exports.map)
set_property(TARGET parquetta_python APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/blender/module/exports.map)
set_target_properties(parquetta_python PROPERTIES BUILD_RPATH "\$ORIGIN" INSTALL_RPATH "\$ORIGIN"
  BUILD_WITH_INSTALL_RPATH ON)
