# Install tree: the public headers at the include root (ImageRetriever.h and
# the headers beside it), and off Android the stand-ins' headers (ui/,
# hardware/, zorvlog/, vizcrop_host/) under include/vizcrop/host, so nothing
# of ours shadows another package's android/, utils/ or ui/; the libraries side
# by side with an $ORIGIN run path that also names Debian's AOSP library
# folder; a CMake package (find_package(Vizcrop), target Vizcrop::Vizcrop) and
# vizcrop.pc, both adding the stand-ins' folder and Debian's /usr/include/android
# to the include path.
include(CMakePackageConfigHelpers)

set(VIZCROP_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Vizcrop)

install(TARGETS Vizcrop EXPORT VizcropTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(NOT ANDROID)
  install(TARGETS vizcrop_host EXPORT VizcropTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(DIRECTORY host/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vizcrop/host)
  install(FILES cmake/AndroidPlatformLibraries.cmake DESTINATION ${VIZCROP_CMAKE_DIR})
endif()

install(EXPORT VizcropTargets NAMESPACE Vizcrop:: DESTINATION ${VIZCROP_CMAKE_DIR})
configure_package_config_file(cmake/VizcropConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/VizcropConfig.cmake INSTALL_DESTINATION ${VIZCROP_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/VizcropConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/VizcropConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/VizcropConfigVersion.cmake
        DESTINATION ${VIZCROP_CMAKE_DIR})

if(ANDROID)
  set(VIZCROP_PC_CFLAGS "")
  set(VIZCROP_PC_HOST_LIBS "")
else()
  set(VIZCROP_PC_CFLAGS "-I\${includedir}/vizcrop/host -I${VIZCROP_ANDROID_INCLUDE_DIR}")
  set(VIZCROP_PC_HOST_LIBS
      "-lvizcrop_host -L${VIZCROP_ANDROID_LIBDIR} -lutils -lcutils -llog -Wl,-rpath,${VIZCROP_ANDROID_LIBDIR}")
endif()
configure_file(cmake/vizcrop.pc.in ${CMAKE_CURRENT_BINARY_DIR}/vizcrop.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vizcrop.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
