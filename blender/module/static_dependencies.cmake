# SPDX-License-Identifier: GPL-3.0-or-later
# The libraries that the Blender add-on's own module links in, from Debian's static archives: the
# same imported targets as the shared libraries elsewhere, so the tree builds unchanged. OpenEXR
# has no static archive in Debian; its shared libraries are carried beside the module instead.
find_package(PkgConfig REQUIRED)
pkg_check_modules(FREETYPE_FLAGS REQUIRED freetype2)
pkg_check_modules(FONTCONFIG_FLAGS REQUIRED fontconfig)
pkg_check_modules(TIFF_FLAGS REQUIRED libtiff-4)
find_package(Threads REQUIRED)

# Everything that `pkg-config --static` names for them, as one group, so that the order within
# it does not matter.
set(archives)
foreach(name fontconfig freetype png16 brotlidec brotlicommon bz2 expat tiff webp Lerc jbig zstd lzma jpeg deflate z)
  find_library(PARQUETTA_STATIC_${name} NAMES lib${name}.a REQUIRED)
  list(APPEND archives ${PARQUETTA_STATIC_${name}})
endforeach()
add_library(parquetta_static_archives INTERFACE IMPORTED)
set_property(TARGET parquetta_static_archives PROPERTY INTERFACE_LINK_LIBRARIES
  "-Wl,--start-group" ${archives} "-Wl,--end-group" Threads::Threads m)

foreach(target PkgConfig::FREETYPE PkgConfig::FONTCONFIG ZLIB::ZLIB TIFF::TIFF)
  add_library(${target} INTERFACE IMPORTED)
  set_property(TARGET ${target} PROPERTY INTERFACE_LINK_LIBRARIES parquetta_static_archives)
endforeach()
set_property(TARGET PkgConfig::FREETYPE PROPERTY INTERFACE_INCLUDE_DIRECTORIES ${FREETYPE_FLAGS_INCLUDE_DIRS})
set_property(TARGET PkgConfig::FONTCONFIG PROPERTY INTERFACE_INCLUDE_DIRECTORIES ${FONTCONFIG_FLAGS_INCLUDE_DIRS})
set_property(TARGET TIFF::TIFF PROPERTY INTERFACE_INCLUDE_DIRECTORIES ${TIFF_FLAGS_INCLUDE_DIRS})
find_package(OpenEXR REQUIRED CONFIG)
