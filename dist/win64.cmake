# The release archive of the x64 DLL, build/dist/zarvo2-<version>-win64.zip:
# zarvo2.dll (x64), the VBA7 and twinBASIC declarations module when the tree
# has it, zarvo2tool.exe and zarvo2-selftest.exe (x64), README.txt
# (README-win64.txt), CHANGES.txt and SHA256SUMS of every other file. The
# i686 archive is made by the win32 build (CMakeLists.txt beside this file).
set(ZRV2_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
set(_programs_dir ${CMAKE_BINARY_DIR}/release-programs)
set(_selftest ${_programs_dir}/bin/zarvo2-selftest.exe)
set(_tool ${_programs_dir}/bin/zarvo2tool.exe)
ExternalProject_Add(release_programs
  SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/programs
  BINARY_DIR ${_programs_dir}
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-x86_64-dll.cmake -DCMAKE_BUILD_TYPE=Release
             -DZRV2_SOURCE_DIR=${CMAKE_SOURCE_DIR} -DZRV2_VERSION=${PROJECT_VERSION}
             -DZRV2_DLL=$<TARGET_FILE:zarvo2> -DZRV2_CLI11_INCLUDE=${CMAKE_BINARY_DIR}/cli11
             -DZRV2_GTEST_SOURCE=${ZRV2_GTEST_SOURCE}
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${_programs_dir} -j 4
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  DEPENDS zarvo2
  BUILD_BYPRODUCTS ${_selftest} ${_tool})

set(ZRV2_DIST_DIR ${CMAKE_SOURCE_DIR}/build/dist CACHE PATH "Where the release archive is written")
set(ZRV2_RELEASE ${ZRV2_DIST_DIR}/zarvo2-${PROJECT_VERSION}-win64.zip)
set(_files zarvo2.dll=$<TARGET_FILE:zarvo2>)
set(_inputs ${CMAKE_CURRENT_SOURCE_DIR}/README-win64.txt ${CMAKE_CURRENT_SOURCE_DIR}/CHANGES.txt)
# VB6 cannot load a 64-bit DLL: of the declarations only the VBA7 module.
set(_module ${CMAKE_SOURCE_DIR}/vb/zarvo2_vba7.bas)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/vb)
if(EXISTS ${_module})
  list(APPEND _files vb/zarvo2_vba7.bas=${_module})
  list(APPEND _inputs ${_module})
endif()
list(APPEND _files zarvo2tool.exe=${_tool} zarvo2-selftest.exe=${_selftest}
                   README.txt=${CMAKE_CURRENT_SOURCE_DIR}/README-win64.txt
                   CHANGES.txt=${CMAKE_CURRENT_SOURCE_DIR}/CHANGES.txt)
add_custom_command(OUTPUT ${ZRV2_RELEASE}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/make_release.py --version ${PROJECT_VERSION}
          --output ${ZRV2_RELEASE} --strip ${CMAKE_STRIP} ${_files}
  DEPENDS zarvo2 $<TARGET_FILE:zarvo2> release_programs ${_selftest} ${_tool} ${_inputs}
          ${CMAKE_CURRENT_SOURCE_DIR}/make_release.py
  COMMENT "Release archive ${ZRV2_RELEASE}")
add_custom_target(release ALL DEPENDS ${ZRV2_RELEASE})

# The archive as shipped, as for the i686 one: its files, checksums and line
# ends, the import tables of its programs, the version, and the self-test run
# from the unpacked folder (as the emulator's Windows and as XP x64 Edition).
if(ZRV2_TESTS)
  set(_names)
  foreach(_f IN LISTS _files)
    string(REGEX REPLACE "=.*$" "" _n "${_f}")
    list(APPEND _names ${_n})
  endforeach()
  add_test(NAME release
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/tools/check_release.py
                   --archive ${ZRV2_RELEASE} --version ${PROJECT_VERSION} --source ${CMAKE_SOURCE_DIR}
                   --objdump ${CMAKE_OBJDUMP} --arch x64 --files ${_names}
                   --emulator ${CMAKE_CROSSCOMPILING_EMULATOR})
endif()
