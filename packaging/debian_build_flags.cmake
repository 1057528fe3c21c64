# What the Debian package ships is built as Debian builds its packages: with the compiler and
# linker flags dpkg-buildflags gives, every hardening feature on (stack protector, fortified
# libc functions, full RELRO and immediate binding). They come before the build type's own
# flags, so a Release build keeps its -O3 over their -O2. Included before any target is made,
# so that every library linked into the program is built with them.
option(ALVENOR_DEBIAN_BUILD_FLAGS "Build with the flags of dpkg-buildflags, hardening=+all" ON)
# Whether they were applied: the install test checks the hardening only then.
set(ALVENOR_BUILT_HARDENED OFF)
# The sanitizer builds are never packaged, and AddressSanitizer does its own checking of the
# calls that fortified functions check.
if(NOT ALVENOR_DEBIAN_BUILD_FLAGS OR ALVENOR_SANITIZE)
    return()
endif()
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT DPKG_BUILDFLAGS)
    message(STATUS "dpkg-buildflags not found (package dpkg-dev): built without Debian's flags")
    return()
endif()
foreach(kind CPPFLAGS CFLAGS CXXFLAGS LDFLAGS)
    # Run from the source folder, whose path the flags map to "." in debugging information.
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                ${DPKG_BUILDFLAGS} --get ${kind}
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        OUTPUT_VARIABLE debian_${kind} OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed (${status})")
    endif()
endforeach()
string(APPEND CMAKE_C_FLAGS " ${debian_CPPFLAGS} ${debian_CFLAGS}")
string(APPEND CMAKE_CXX_FLAGS " ${debian_CPPFLAGS} ${debian_CXXFLAGS}")
foreach(kind EXE SHARED MODULE)
    string(APPEND CMAKE_${kind}_LINKER_FLAGS " ${debian_LDFLAGS}")
endforeach()
set(ALVENOR_BUILT_HARDENED ON)
message(STATUS "Debian's build flags: ${debian_CPPFLAGS} ${debian_CXXFLAGS}; ${debian_LDFLAGS}")
