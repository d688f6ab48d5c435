# What `cmake --install` puts where, in two components:
#   runtime      the programs, the desktop entry, the icons, the AppStream metainfo and the
#                manual pages (packaging/CMakeLists.txt adds the data files)
#   development  the libraries, their headers and the CMake package: find_package(Quilvo)
#                gives Quilvo::engine and Quilvo::ui_qt, with what they link
# The restart helper (wusetup.exe) and the patch tool the engine falls back on are carried
# inside the engine library (src/restart, src/patcher) and are not installed as files;
# patcher.exe is installed as well, so that the helper finds it on PATH.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(QUILVO_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Quilvo)

install(TARGETS quilvo_host_program quilvo-update quilvo-publish quilvo_patcher
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)

# The engine, its Qt windows and every library under them. Each is known outside as
# Quilvo::<its name without "quilvo_">, and inside this tree by the same alias.
set(QUILVO_EXPORTED_LIBRARIES
    quilvo_platform quilvo_packtools quilvo_signing quilvo_transfer quilvo_restart_common
    quilvo_restart quilvo_patcher_image quilvo_engine quilvo_rtf quilvo_ui_qt)
foreach(library ${QUILVO_EXPORTED_LIBRARIES})
  string(REGEX REPLACE "^quilvo_" "" name ${library})
  set_target_properties(${library} PROPERTIES EXPORT_NAME ${name})
  add_library(Quilvo::${name} ALIAS ${library})
endforeach()
install(TARGETS ${QUILVO_EXPORTED_LIBRARIES} ${QUILVO_UI_QT_RESOURCE_TARGETS}
        EXPORT QuilvoTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
        OBJECTS DESTINATION ${CMAKE_INSTALL_LIBDIR}/quilvo COMPONENT development
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quilvo)

# The archives go without their debugging information and the compilers' notes, as Debian
# installs static libraries (strip --strip-debug); the build folder keeps them.
foreach(library ${QUILVO_EXPORTED_LIBRARIES})
  install(CODE "execute_process(COMMAND ${QUILVO_OBJCOPY} --strip-debug --remove-section=.comment
                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/lib${library}.a\"
                  COMMAND_ERROR_IS_FATAL ANY)"
          COMPONENT development)
endforeach()

# The headers keep their folders ("engine/dizuvoded.h"), as the sources include them.
foreach(folder platform packtools signing transfer restart patcher engine ui_qt ui_qt/rtf)
  file(GLOB headers ${PROJECT_SOURCE_DIR}/src/${folder}/*.h)
  install(FILES ${headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quilvo/${folder}
          COMPONENT development)
endforeach()

install(EXPORT QuilvoTargets NAMESPACE Quilvo:: DESTINATION ${QUILVO_INSTALL_CMAKEDIR}
        COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/QuilvoConfig.cmake.in
  ${PROJECT_BINARY_DIR}/QuilvoConfig.cmake INSTALL_DESTINATION ${QUILVO_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/QuilvoConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/QuilvoConfig.cmake ${PROJECT_BINARY_DIR}/QuilvoConfigVersion.cmake
        DESTINATION ${QUILVO_INSTALL_CMAKEDIR} COMPONENT development)
