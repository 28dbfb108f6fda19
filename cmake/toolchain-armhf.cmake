# Cross toolchain for 32-bit ARM hard-float Linux (arm-linux-gnueabihf) on a
# Debian host with multiarch: target libraries are Debian :armhf packages in
# /usr/lib/arm-linux-gnueabihf, headers in /usr/include (arch-specific ones in
# /usr/include/arm-linux-gnueabihf). scripts/arm-deps.sh installs all of it.
#
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-armhf.cmake
#
# Tests run under qemu-arm through CMAKE_CROSSCOMPILING_EMULATOR, so ctest and
# gtest_discover_tests work unchanged.
#
# GoogleTest and Google Benchmark come from libgtest-dev:armhf,
# libgmock-dev:armhf and libbenchmark-dev:armhf, which install side by side with
# the amd64 copies; find_package(GTest) / find_package(benchmark) pick up their
# CMake configs under /usr/lib/arm-linux-gnueabihf/cmake.
# Should those packages be unavailable, ARMHF_GTEST_SOURCE_DIR names Debian's
# GoogleTest sources (package "googletest"); the project can then do
#   if(NOT GTest_FOUND AND ARMHF_GTEST_SOURCE_DIR)
#     set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
#     add_subdirectory(${ARMHF_GTEST_SOURCE_DIR} googletest EXCLUDE_FROM_ALL)
#     add_library(GTest::gtest ALIAS gtest)
#     add_library(GTest::gtest_main ALIAS gtest_main)
#   endif()
#
# libyuv-dev ships neither a .pc file nor a CMake config: find it with
# find_path(libyuv.h) / find_library(yuv), which this file points at the armhf
# copy.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(ARMHF_TRIPLET arm-linux-gnueabihf)
set(CMAKE_LIBRARY_ARCHITECTURE ${ARMHF_TRIPLET})

set(CMAKE_C_COMPILER ${ARMHF_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${ARMHF_TRIPLET}-g++)

# Debian's cross gcc already targets armv7-a + VFPv3-D16 + Thumb-2 hard-float,
# the Debian armhf baseline. -Wno-psabi silences GCC's notes that the passing
# of some standard-library arguments changed in GCC 7.1: nothing here links
# against code built by an older compiler.
# ARMHF_ARM_STATE=ON builds in the ARM (A32) instruction set instead of Thumb.
# Sanitizer builds need it: in Thumb code a function's address has its low bit
# set, and GCC 12's alignment check reports every reference bound to a function
# as misaligned.
option(ARMHF_ARM_STATE "Build in the ARM instruction set instead of Thumb-2" OFF)
set(ARMHF_FLAGS "-Wno-psabi")
if(ARMHF_ARM_STATE)
  string(APPEND ARMHF_FLAGS " -marm")
endif()
set(CMAKE_C_FLAGS_INIT "${ARMHF_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${ARMHF_FLAGS}")

# Search the target's libraries, headers and CMake package configs, never the
# host's; host programs (pkg-config, python, ...) come from the host as usual.
# Multiarch keeps both architectures under "/", so "/" is a root; the
# lib/<triplet> subdirectories that CMAKE_LIBRARY_ARCHITECTURE selects keep the
# amd64 copies out. /usr/arm-linux-gnueabihf holds the cross libc and libstdc++.
set(CMAKE_FIND_ROOT_PATH /usr/${ARMHF_TRIPLET} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Belt and braces: never let find_library/find_package land on amd64 files.
list(APPEND CMAKE_IGNORE_PATH
    /usr/lib/x86_64-linux-gnu
    /lib/x86_64-linux-gnu
    /usr/lib/x86_64-linux-gnu/cmake
    /usr/include/x86_64-linux-gnu)

# pkg-config: Debian's pkgconf:armhf installs the triplet wrapper, which reads
# /usr/lib/arm-linux-gnueabihf/pkgconfig and /usr/share/pkgconfig only. If it is
# missing, plain pkg-config is pointed at the same directories.
find_program(ARMHF_PKG_CONFIG ${ARMHF_TRIPLET}-pkg-config)
if(ARMHF_PKG_CONFIG)
  set(PKG_CONFIG_EXECUTABLE ${ARMHF_PKG_CONFIG} CACHE FILEPATH "pkg-config for ${ARMHF_TRIPLET}")
else()
  set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${ARMHF_TRIPLET}/pkgconfig:/usr/share/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
endif()

# Run target binaries under qemu user emulation. The prefix is where qemu
# looks first for the ELF interpreter and every file the program opens.
# With "/" the interpreter is /lib/ld-linux-armhf.so.3 from libc6:armhf, the
# same glibc build as /lib/arm-linux-gnueabihf/libc.so.6 that Mesa and the other
# :armhf libraries pull in, and Mesa's DRI drivers load from their built-in
# path /usr/lib/arm-linux-gnueabihf/dri. (/usr/arm-linux-gnueabihf also works
# for plain programs, but mixes the cross glibc's loader with libc6:armhf.)
#
# Debian's armhf libbacktrace, which libutils needs, loads /usr/lib/p7zip/7z.so,
# and that path holds the amd64 file (p7zip-full cannot be installed for two
# architectures). scripts/arm-deps.sh puts the armhf 7z.so from Debian's package
# into an overlay folder; qemu then runs with the overlay as its prefix, which
# serves the files it has and passes every other path through to "/". The
# linker reads the same file to resolve libbacktrace's references.
set(ARMHF_OVERLAY_DIR "${CMAKE_CURRENT_LIST_DIR}/../build-armhf-overlay" CACHE PATH
    "Folder holding usr/lib/p7zip/7z.so for armhf (see scripts/arm-deps.sh)")
get_filename_component(ARMHF_OVERLAY_DIR "${ARMHF_OVERLAY_DIR}" ABSOLUTE)
if(EXISTS "${ARMHF_OVERLAY_DIR}/usr/lib/p7zip/7z.so")
  set(ARMHF_DEFAULT_QEMU_PREFIX "${ARMHF_OVERLAY_DIR}")
  foreach(kind EXE SHARED MODULE)
    set(CMAKE_${kind}_LINKER_FLAGS_INIT "-Wl,-rpath-link,${ARMHF_OVERLAY_DIR}/usr/lib/p7zip")
  endforeach()
else()
  set(ARMHF_DEFAULT_QEMU_PREFIX "/")
  message(WARNING "${ARMHF_OVERLAY_DIR}/usr/lib/p7zip/7z.so is missing (run scripts/arm-deps.sh): "
                  "programs that load Debian's libutils will not link or run")
endif()
set(ARMHF_QEMU_PREFIX "${ARMHF_DEFAULT_QEMU_PREFIX}" CACHE PATH "qemu-arm -L prefix for running target binaries")
# The emulated CPU: a Cortex-A15 without NEON. Under qemu-arm 7.2 the NEON code
# that llvmpipe generates for bilinear texture sampling returns wrong texels:
# a plain GL program that draws one linearly filtered texture shows it, and
# draws correctly once NEON is off. The code under test is built for the
# Debian armhf baseline (ARMv7-A, VFPv3-D16, no NEON), so it runs the same
# either way; only the stand-in GPU changes. Empty means qemu's default CPU.
set(ARMHF_QEMU_CPU "cortex-a15,neon=off" CACHE STRING "qemu-arm -cpu model for running target binaries")
find_program(ARMHF_QEMU qemu-arm)
if(NOT ARMHF_QEMU)
  message(WARNING "qemu-arm not found (Debian package qemu-user); tests cannot run")
  set(ARMHF_QEMU qemu-arm)
endif()
# glibc gives a library that is opened at run time and uses initial-exec TLS
# a block of the static TLS reserve, and dlclose does not give it back unless
# it is the last one. Mesa's driver is opened anew each time a process
# initialises EGL after the last eglTerminate, and on armhf each such reload
# leaves 16 bytes behind: the default reserve (512 bytes) lasts about thirty
# create-destroy cycles of the engine before Mesa crashes. Emulated programs
# get a reserve for a thousand.
set(ARMHF_GLIBC_TUNABLES "glibc.rtld.optional_static_tls=16384" CACHE STRING
    "GLIBC_TUNABLES for emulated target programs (empty: none)")
# qemu-arm 7.2 takes any code at 0xffff0000 and above for a call into the
# kernel's helper page, yet its mmap hands out that range once the space below
# is fragmented: Mesa's driver libraries, opened anew after every
# eglTerminate, then land there and the first call into one ends the program
# with "unhandled CPU exception 0x9". A device's kernel never maps anything
# above its vector page. Reserving the guest space up to the end of that page
# keeps every mapping below it.
set(ARMHF_QEMU_RESERVE "0xffff1000" CACHE STRING
    "qemu-arm -R guest address space size for running target programs (empty: none)")
set(CMAKE_CROSSCOMPILING_EMULATOR ${ARMHF_QEMU};-L;${ARMHF_QEMU_PREFIX})
if(ARMHF_QEMU_RESERVE)
  list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -R ${ARMHF_QEMU_RESERVE})
endif()
if(ARMHF_QEMU_CPU)
  list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -cpu ${ARMHF_QEMU_CPU})
endif()
if(ARMHF_GLIBC_TUNABLES)
  list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -E GLIBC_TUNABLES=${ARMHF_GLIBC_TUNABLES})
endif()

set(ARMHF_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH
    "GoogleTest sources to build for the target when no armhf GTest package is installed")
