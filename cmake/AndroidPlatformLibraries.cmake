# Debian's builds of the AOSP platform libraries (packages android-liblog-dev,
# android-libutils-dev, android-libcutils-dev and
# android-platform-system-core-headers): headers under /usr/include/android,
# libraries under /usr/lib/<triplet>/android, for amd64 and armhf alike.
#
# Defines the imported targets VizcropAndroid::log, VizcropAndroid::utils and
# VizcropAndroid::cutils, each carrying the header folder, and
# VIZCROP_ANDROID_LIBDIR, the folder programs find the libraries in at run
# time (it is not on the loader's default path). Included by the project and
# by the installed package configuration alike.
if(TARGET VizcropAndroid::log)
  return()
endif()

find_path(VIZCROP_ANDROID_INCLUDE_DIR utils/RefBase.h
  PATHS /usr/include/android NO_DEFAULT_PATH)
if(NOT VIZCROP_ANDROID_INCLUDE_DIR)
  # Cross builds search below CMAKE_FIND_ROOT_PATH.
  find_path(VIZCROP_ANDROID_INCLUDE_DIR utils/RefBase.h PATH_SUFFIXES android)
endif()
if(NOT VIZCROP_ANDROID_INCLUDE_DIR)
  message(FATAL_ERROR "Debian's AOSP headers are missing (/usr/include/android/utils/RefBase.h): "
                      "install android-libutils-dev, android-liblog-dev, android-libcutils-dev "
                      "and android-platform-system-core-headers")
endif()

foreach(name log utils cutils)
  find_library(VIZCROP_ANDROID_${name}_LIBRARY NAMES ${name}
               PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/android NO_DEFAULT_PATH)
  if(NOT VIZCROP_ANDROID_${name}_LIBRARY)
    find_library(VIZCROP_ANDROID_${name}_LIBRARY NAMES ${name} PATH_SUFFIXES android)
  endif()
  if(NOT VIZCROP_ANDROID_${name}_LIBRARY)
    message(FATAL_ERROR "Debian's AOSP lib${name} is missing (/usr/lib/<triplet>/android): "
                        "install android-lib${name}-dev for this architecture")
  endif()
  add_library(VizcropAndroid::${name} SHARED IMPORTED)
  set_target_properties(VizcropAndroid::${name} PROPERTIES
    IMPORTED_LOCATION ${VIZCROP_ANDROID_${name}_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${VIZCROP_ANDROID_INCLUDE_DIR})
endforeach()
get_filename_component(VIZCROP_ANDROID_LIBDIR ${VIZCROP_ANDROID_log_LIBRARY} DIRECTORY)
