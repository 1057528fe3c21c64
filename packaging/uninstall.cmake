# Takes back what `cmake --install` put in place, with the DESTDIR the install had:
#
#   [DESTDIR=root] cmake --build BUILD --target uninstall
#
# Driven by the build's install_manifest.txt, and by the record the install wrote beside it
# (install_record.cmake): each file is removed only while it is still the file installed, with
# the same SHA-256; a file changed since, replaced by a link or a folder, or reached through a
# link (a folder of its path, below DESTDIR, replaced by one) is kept and named. Then the
# folders the install created are removed, deepest first, where they are empty again and no
# link leads to them. Nothing else is ever removed. Ends with an error when a file was kept.
#
#   cmake -DMANIFEST=install_manifest.txt -DRECORD=install_record.txt -P uninstall.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/install_record.cmake)

if(NOT EXISTS "${MANIFEST}")
    message(FATAL_ERROR "nothing to uninstall: ${MANIFEST} does not exist (nothing was installed "
                        "from this build)")
endif()
if(NOT EXISTS "${RECORD}")
    message(FATAL_ERROR "nothing removed: ${RECORD} does not exist, so what was installed cannot "
                        "be told from what changed since (install again, then uninstall)")
endif()

alvenor_read_install_record("${RECORD}")
# The same DESTDIR as the install's, as given (a relative one names the folder the install
# resolved it against, wherever this runs) or as the absolute place it named.
if("$ENV{DESTDIR}" STREQUAL "${ALVENOR_RECORD_DESTDIR}" OR
   (IS_ABSOLUTE "$ENV{DESTDIR}" AND "$ENV{DESTDIR}" STREQUAL "${ALVENOR_RECORD_ROOT}"))
    set(root "${ALVENOR_RECORD_ROOT}")
else()
    message(FATAL_ERROR "nothing removed: the install went to DESTDIR='${ALVENOR_RECORD_DESTDIR}', "
                        "this uninstall was asked for DESTDIR='$ENV{DESTDIR}'; give the same DESTDIR")
endif()

# The first folder of `path` (a path as the manifest keeps it) below the root that is a link
# now, or empty. Nothing is removed through one: what it leads to is not the install's.
function(alvenor_link_on_path path out)
    set(link "")
    get_filename_component(folder "${path}" DIRECTORY)
    while(NOT folder STREQUAL "/" AND NOT folder STREQUAL "")
        if(IS_SYMLINK "${root}${folder}")
            set(link "${root}${folder}")  # the last found is the shallowest
        endif()
        get_filename_component(folder "${folder}" DIRECTORY)
    endwhile()
    set(${out} "${link}" PARENT_SCOPE)
endfunction()

set(kept 0)
file(STRINGS "${MANIFEST}" files)
foreach(file IN LISTS files)
    set(path "${root}${file}")
    string(MD5 key "${file}")
    alvenor_link_on_path("${file}" link)
    if(NOT link STREQUAL "")
        message(STATUS "kept ${path}: ${link} is a link, which the uninstall does not follow")
        math(EXPR kept "${kept} + 1")
    elseif(IS_SYMLINK "${path}" OR IS_DIRECTORY "${path}")
        message(STATUS "kept ${path}: it is no longer the file installed")
        math(EXPR kept "${kept} + 1")
    elseif(NOT EXISTS "${path}")
        message(STATUS "already gone: ${path}")
    elseif(NOT DEFINED ALVENOR_SUM_${key})
        message(STATUS "kept ${path}: the install recorded no checksum for it")
        math(EXPR kept "${kept} + 1")
    else()
        file(SHA256 "${path}" now)
        if(now STREQUAL ALVENOR_SUM_${key})
            file(REMOVE "${path}")
            message(STATUS "removed ${path}")
        else()
            message(STATUS "kept ${path}: it changed since it was installed")
            math(EXPR kept "${kept} + 1")
        endif()
    endif()
endforeach()

# A folder sorts after its parent: descending order takes the deepest first. rmdir removes a
# folder only when it is empty. The folders kept stay in the record, for a later uninstall.
set(folders ${ALVENOR_RECORD_FOLDERS})
list(SORT folders ORDER DESCENDING)
set(remaining "")
foreach(folder IN LISTS folders)
    set(path "${root}${folder}")
    alvenor_link_on_path("${folder}" link)
    if(NOT link STREQUAL "")
        message(STATUS "kept folder ${path}: ${link} is a link, which the uninstall does not follow")
        list(APPEND remaining "${folder}")
    elseif(IS_SYMLINK "${path}")
        message(STATUS "kept ${path}: a link now stands where the install made a folder")
    elseif(IS_DIRECTORY "${path}")
        execute_process(COMMAND rmdir "${path}" RESULT_VARIABLE failed ERROR_QUIET)
        if(failed)
            message(STATUS "kept folder ${path}: it is not empty")
            list(APPEND remaining "${folder}")
        else()
            message(STATUS "removed folder ${path}")
        endif()
    endif()
endforeach()

set(sums "")
foreach(file IN LISTS ALVENOR_RECORD_FILES)
    string(MD5 key "${file}")
    list(APPEND sums "${ALVENOR_SUM_${key}} ${file}")
endforeach()
alvenor_store_install_record("${RECORD}" "${ALVENOR_RECORD_DESTDIR}" "${ALVENOR_RECORD_ROOT}"
                             "${sums}" "${remaining}")

if(kept GREATER 0)
    message(FATAL_ERROR "${kept} installed file(s) kept, as said above: remove them yourself if "
                        "they are no longer wanted")
endif()
