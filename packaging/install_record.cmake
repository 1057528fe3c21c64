# Run by `cmake --install` (install(CODE) in CMakeLists.txt): notes what the install creates,
# so that the uninstall (uninstall.cmake) takes back exactly that and nothing else. Paths are
# kept as install_manifest.txt keeps them, without DESTDIR; the DESTDIR of the install is
# recorded on its own, as given and made absolute. The uninstall reads and rewrites the same
# record through the macros below.

# DESTDIR made absolute against the folder the command runs in, as the install resolves it;
# empty without DESTDIR. A link among its parents is the user's choice and stays as it is.
function(alvenor_install_root out)
    set(root "$ENV{DESTDIR}")
    if(NOT root STREQUAL "")
        get_filename_component(root "${root}" ABSOLUTE)
    endif()
    set(${out} "${root}" PARENT_SCOPE)
endfunction()

# Reads `record` into ALVENOR_RECORD_DESTDIR (as the install was given it), ALVENOR_RECORD_ROOT
# (made absolute), ALVENOR_RECORD_FILES with each file's checksum in ALVENOR_SUM_<md5 of the
# path>, and ALVENOR_RECORD_FOLDERS. A record of an older build has no root: its DESTDIR is it.
macro(alvenor_read_install_record record)
    set(ALVENOR_RECORD_DESTDIR "")
    unset(ALVENOR_RECORD_ROOT)
    set(ALVENOR_RECORD_FILES "")
    set(ALVENOR_RECORD_FOLDERS "")
    file(STRINGS "${record}" _alvenor_lines)
    foreach(_alvenor_line IN LISTS _alvenor_lines)
        if(_alvenor_line MATCHES "^destdir (.*)$")
            set(ALVENOR_RECORD_DESTDIR "${CMAKE_MATCH_1}")
        elseif(_alvenor_line MATCHES "^root (.*)$")
            set(ALVENOR_RECORD_ROOT "${CMAKE_MATCH_1}")
        elseif(_alvenor_line MATCHES "^file ([0-9a-f]+) (.+)$")
            list(APPEND ALVENOR_RECORD_FILES "${CMAKE_MATCH_2}")
            string(MD5 _alvenor_key "${CMAKE_MATCH_2}")
            set(ALVENOR_SUM_${_alvenor_key} "${CMAKE_MATCH_1}")
        elseif(_alvenor_line MATCHES "^folder (.+)$")
            list(APPEND ALVENOR_RECORD_FOLDERS "${CMAKE_MATCH_1}")
        endif()
    endforeach()
    if(NOT DEFINED ALVENOR_RECORD_ROOT)
        set(ALVENOR_RECORD_ROOT "${ALVENOR_RECORD_DESTDIR}")
    endif()
endmacro()

# Writes the record whole (a new file renamed over the old one). `sums` holds one
# "<sha256> <path>" per file.
function(alvenor_store_install_record record destdir root sums folders)
    set(lines "destdir ${destdir}\nroot ${root}\n")
    foreach(entry IN LISTS sums)
        string(APPEND lines "file ${entry}\n")
    endforeach()
    foreach(folder IN LISTS folders)
        string(APPEND lines "folder ${folder}\n")
    endforeach()
    file(WRITE "${record}.new" "${lines}")
    file(RENAME "${record}.new" "${record}")
endfunction()

# Before anything is installed: which of the destination folders, and of their parents up to
# the root, do not exist yet. A macro, so that the list stays for the record written last.
macro(alvenor_note_missing_folders destinations)
    set(ALVENOR_CREATED_FOLDERS "")
    alvenor_install_root(_alvenor_root)
    foreach(destination ${destinations})
        set(folder "${CMAKE_INSTALL_PREFIX}/${destination}")
        while(IS_ABSOLUTE "${folder}" AND NOT folder STREQUAL "/")
            if(NOT EXISTS "${_alvenor_root}${folder}" AND NOT IS_SYMLINK "${_alvenor_root}${folder}")
                list(APPEND ALVENOR_CREATED_FOLDERS "${folder}")
            endif()
            get_filename_component(folder "${folder}" DIRECTORY)
        endwhile()
    endforeach()
endmacro()

# After the last file: the install's DESTDIR, every file installed with its SHA-256, and the
# folders the install created. An install over an earlier one into the same root finds the
# folders in place, so the folders the earlier one created and its uninstall has not taken
# back yet are carried over: they stay the install's own however often it ran.
function(alvenor_write_install_record record)
    # CPack installs into a staging folder of its own, which is packaged, never uninstalled.
    if("$ENV{DESTDIR}" MATCHES "/_CPack_Packages/")
        return()
    endif()
    alvenor_install_root(root)
    set(folders ${ALVENOR_CREATED_FOLDERS})
    if(EXISTS "${record}")
        alvenor_read_install_record("${record}")
        if(ALVENOR_RECORD_ROOT STREQUAL root)
            list(APPEND folders ${ALVENOR_RECORD_FOLDERS})
        endif()
    endif()
    list(REMOVE_DUPLICATES folders)
    set(sums "")
    foreach(file ${CMAKE_INSTALL_MANIFEST_FILES})
        file(SHA256 "${root}${file}" sum)
        list(APPEND sums "${sum} ${file}")
    endforeach()
    alvenor_store_install_record("${record}" "$ENV{DESTDIR}" "${root}" "${sums}" "${folders}")
endfunction()
