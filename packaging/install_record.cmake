# Run by `cmake --install` (install(CODE) in CMakeLists.txt): notes what the install creates,
# so that the uninstall (uninstall.cmake) takes back exactly that and nothing else. Paths are
# kept as install_manifest.txt keeps them, without DESTDIR; the DESTDIR of the install is
# recorded on its own.

# Before anything is installed: which of the destination folders, and of their parents up to
# the root, do not exist yet. A macro, so that the list stays for the record written last.
macro(alvenor_note_missing_folders destinations)
    set(ALVENOR_CREATED_FOLDERS "")
    foreach(destination ${destinations})
        set(folder "${CMAKE_INSTALL_PREFIX}/${destination}")
        while(IS_ABSOLUTE "${folder}" AND NOT folder STREQUAL "/")
            if(NOT EXISTS "$ENV{DESTDIR}${folder}" AND NOT IS_SYMLINK "$ENV{DESTDIR}${folder}")
                list(APPEND ALVENOR_CREATED_FOLDERS "${folder}")
            endif()
            get_filename_component(folder "${folder}" DIRECTORY)
        endwhile()
    endforeach()
    list(REMOVE_DUPLICATES ALVENOR_CREATED_FOLDERS)
endmacro()

# After the last file: the install's DESTDIR, every file installed with its SHA-256, and the
# folders the install created, written whole (a new file renamed over the old record).
function(alvenor_write_install_record record)
    # CPack installs into a staging folder of its own, which is packaged, never uninstalled.
    if("$ENV{DESTDIR}" MATCHES "/_CPack_Packages/")
        return()
    endif()
    set(lines "destdir $ENV{DESTDIR}\n")
    foreach(file ${CMAKE_INSTALL_MANIFEST_FILES})
        file(SHA256 "$ENV{DESTDIR}${file}" sum)
        string(APPEND lines "file ${sum} ${file}\n")
    endforeach()
    foreach(folder ${ALVENOR_CREATED_FOLDERS})
        string(APPEND lines "folder ${folder}\n")
    endforeach()
    file(WRITE "${record}.new" "${lines}")
    file(RENAME "${record}.new" "${record}")
endfunction()
