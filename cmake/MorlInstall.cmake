# What `cmake --install` puts into the prefix: the shared library with its
# version links, the header as <morl.h>, the self-test program when it is
# built, a relocatable CMake package and a pkg-config file, and the licence.
include(CMakePackageConfigHelpers)

set(MORL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/morl)

install(TARGETS morl EXPORT morlTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/morl_interface/morl.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The CMake package. Any 1.x up to this version is accepted (same major).
install(EXPORT morlTargets NAMESPACE morl:: DESTINATION ${MORL_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/morlConfig.cmake.in
  ${PROJECT_BINARY_DIR}/morlConfig.cmake INSTALL_DESTINATION ${MORL_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/morlConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/morlConfig.cmake ${PROJECT_BINARY_DIR}/morlConfigVersion.cmake
  DESTINATION ${MORL_CMAKE_DIR})

# The pkg-config file. Its prefix is found from where the file itself lies
# (${pcfiledir}, which pkg-config fills in), so the installed tree may be
# moved as a whole; libdir and includedir are written relative to ${prefix}.
# An absolute libdir or includedir cannot move with the tree: it is written
# as configured, and the prefix is then the one in force when installing (so
# `cmake --install build --prefix DIR` is honoured).
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(MORL_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(MORL_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(MORL_PC_PREFIX "@MORL_PC_PREFIX@")  # filled in at install time
else()
  # The way up from <prefix>/<libdir>/pkgconfig, one ".." per component.
  file(RELATIVE_PATH morl_pc_up "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
  string(REGEX REPLACE "/$" "" morl_pc_up "${morl_pc_up}")
  set(MORL_PC_PREFIX "\${pcfiledir}/${morl_pc_up}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/morl.pc.in ${PROJECT_BINARY_DIR}/morl.pc.in @ONLY)
install(CODE "
  set(MORL_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${PROJECT_BINARY_DIR}/morl.pc.in\" \"${PROJECT_BINARY_DIR}/morl.pc\" @ONLY)
")
install(FILES ${PROJECT_BINARY_DIR}/morl.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The self-test program (its target is made only once its sources exist). Its
# run path reaches the library from wherever the prefix is put.
if(TARGET morl_selftest)
  file(RELATIVE_PATH morl_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  set_target_properties(morl_selftest PROPERTIES INSTALL_RPATH "$ORIGIN/${morl_bin_to_lib}")
  install(TARGETS morl_selftest RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
