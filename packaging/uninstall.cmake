# Takes back what `cmake --install` put in place, with the DESTDIR the install had:
#
#   [DESTDIR=root] cmake --build BUILD --target uninstall
#
# Driven by the build's install_manifest.txt, and by the record the install wrote beside it
# (install_record.cmake): each file is removed only while it is still the file installed, with
# the same SHA-256; a file changed since, or replaced by a link or a folder, is kept and named.
# Then the folders the install created are removed, deepest first, where they are empty again.
# Nothing else is ever removed. Ends with an error when anything was kept.
#
#   cmake -DMANIFEST=install_manifest.txt -DRECORD=install_record.txt -P uninstall.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT EXISTS "${MANIFEST}")
    message(FATAL_ERROR "nothing to uninstall: ${MANIFEST} does not exist (nothing was installed "
                        "from this build)")
endif()
if(NOT EXISTS "${RECORD}")
    message(FATAL_ERROR "nothing removed: ${RECORD} does not exist, so what was installed cannot "
                        "be told from what changed since (install again, then uninstall)")
endif()

set(installed_to "")
set(folders "")
file(STRINGS "${RECORD}" record_lines)
foreach(line IN LISTS record_lines)
    if(line MATCHES "^destdir (.*)$")
        set(installed_to "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^file ([0-9a-f]+) (.+)$")
        string(MD5 key "${CMAKE_MATCH_2}")
        set(sum_${key} "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^folder (.+)$")
        list(APPEND folders "${CMAKE_MATCH_1}")
    endif()
endforeach()
if(NOT "$ENV{DESTDIR}" STREQUAL "${installed_to}")
    message(FATAL_ERROR "nothing removed: the install went to DESTDIR='${installed_to}', this "
                        "uninstall was asked for DESTDIR='$ENV{DESTDIR}'; give the same DESTDIR")
endif()

set(kept 0)
file(STRINGS "${MANIFEST}" files)
foreach(file IN LISTS files)
    set(path "$ENV{DESTDIR}${file}")
    string(MD5 key "${file}")
    if(IS_SYMLINK "${path}" OR IS_DIRECTORY "${path}")
        message(STATUS "kept ${path}: it is no longer the file installed")
        math(EXPR kept "${kept} + 1")
    elseif(NOT EXISTS "${path}")
        message(STATUS "already gone: ${path}")
    elseif(NOT DEFINED sum_${key})
        message(STATUS "kept ${path}: the install recorded no checksum for it")
        math(EXPR kept "${kept} + 1")
    else()
        file(SHA256 "${path}" now)
        if(now STREQUAL sum_${key})
            file(REMOVE "${path}")
            message(STATUS "removed ${path}")
        else()
            message(STATUS "kept ${path}: it changed since it was installed")
            math(EXPR kept "${kept} + 1")
        endif()
    endif()
endforeach()

# A folder sorts after its parent: descending order takes the deepest first. rmdir removes a
# folder only when it is empty.
list(SORT folders ORDER DESCENDING)
foreach(folder IN LISTS folders)
    set(path "$ENV{DESTDIR}${folder}")
    if(IS_DIRECTORY "${path}" AND NOT IS_SYMLINK "${path}")
        execute_process(COMMAND rmdir "${path}" RESULT_VARIABLE failed ERROR_QUIET)
        if(failed)
            message(STATUS "kept folder ${path}: it is not empty")
        else()
            message(STATUS "removed folder ${path}")
        endif()
    endif()
endforeach()

if(kept GREATER 0)
    message(FATAL_ERROR "${kept} installed file(s) kept, as said above: remove them yourself if "
                        "they are no longer wanted")
endif()
