# The build machine's own tools that the Windows build runs (cmake/windows_build.cmake builds
# this as a project of its own with the build machine's compiler): saver_icon, which draws the
# program's icon, with the model it draws from and the writer of output files. Their tests are
# the Linux build's.
foreach(dir model platform/files tools/saver_icon)
    add_subdirectory(${PROJECT_SOURCE_DIR}/${dir})
endforeach()
