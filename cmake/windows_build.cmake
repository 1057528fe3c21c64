# The Windows build: the saver as a screen saver (alvenor.scr) over the system's own Direct3D 9,
# with our D3DX9 (the HLSL compiler, the constant table, surface upload) linked in, so that it
# needs no DirectX runtime. Compiled against mingw-w64's headers, never platform/include.
enable_language(RC)

# Everything is linked in but the system's own DLLs: no libgcc or libstdc++ DLL to ship.
add_link_options(-static-libgcc -static-libstdc++ -static)

# The shader-model-2 token format and our D3DX9, from the same sources as on Linux; the
# stand-in's own hooks are filled with nothing here.
file(GLOB bytecode_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/platform/bytecode/*.cpp)
file(GLOB d3dx9_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/platform/d3dx9/*.cpp
                                          ${PROJECT_SOURCE_DIR}/platform/d3dx9/hlsl/*.cpp)
list(FILTER bytecode_sources EXCLUDE REGEX "_test\\.cpp$")
list(FILTER d3dx9_sources EXCLUDE REGEX "(_test|/stand_in_hooks)\\.cpp$")
add_library(alvenor_d3dx9 STATIC ${bytecode_sources} ${d3dx9_sources}
                                 ${PROJECT_SOURCE_DIR}/platform/d3dx9/windows/stand_in_hooks.cpp)
target_include_directories(alvenor_d3dx9 PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(alvenor_d3dx9 PUBLIC d3d9)

add_subdirectory(model)

# The saver's shell and renderer; the screen saver adds its entry point, render_frame its own.
file(GLOB saver_sources CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/base/*.cpp ${PROJECT_SOURCE_DIR}/app/*.cpp
    ${PROJECT_SOURCE_DIR}/render/*.cpp)
list(FILTER saver_sources EXCLUDE REGEX "(_test|/entry)\\.cpp$")
add_library(alvenor_saver STATIC ${saver_sources})
target_include_directories(alvenor_saver PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(alvenor_saver PUBLIC alvenor_model alvenor_d3dx9)

# The icon is drawn at build time by our own saver_icon, which runs on the build machine: it
# is built there, with the build machine's compiler, as a project of its own.
include(ExternalProject)
set(host_tools ${CMAKE_BINARY_DIR}/host-tools)
set(saver_icon ${host_tools}/tools/saver_icon/saver_icon)
ExternalProject_Add(host_tools
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${host_tools}
    CMAKE_ARGS -DALVENOR_HOST_TOOLS_ONLY=ON -DCMAKE_BUILD_TYPE=Release
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target saver_icon
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${saver_icon})

# What the resource scripts read that the build makes: the version header and the icon.
set(made_resources ${CMAKE_BINARY_DIR}/resources)
configure_file(${PROJECT_SOURCE_DIR}/resources/alvenor_version.h.in
               ${made_resources}/alvenor_version.h @ONLY)
add_custom_command(OUTPUT ${made_resources}/alvenor.ico
                   COMMAND ${saver_icon} -o ${made_resources}/alvenor.ico
                   DEPENDS host_tools ${saver_icon}
                   COMMENT "Drawing the icon from the saver's picture" VERBATIM)

# The resource scripts name the shader sources relative to their own folder. runtime.rc holds
# what the program reads; alvenor.rc adds what Windows shows of the screen saver.
set(runtime_script ${PROJECT_SOURCE_DIR}/resources/runtime.rc)
set(resource_script ${PROJECT_SOURCE_DIR}/resources/alvenor.rc)
set_property(SOURCE ${runtime_script} ${resource_script} APPEND PROPERTY
             INCLUDE_DIRECTORIES ${PROJECT_SOURCE_DIR}/resources)
set_property(SOURCE ${runtime_script} ${resource_script} APPEND PROPERTY
             OBJECT_DEPENDS ${PROJECT_SOURCE_DIR}/shaders/vertex.hlsl
                            ${PROJECT_SOURCE_DIR}/shaders/pixel.hlsl
                            ${PROJECT_SOURCE_DIR}/resources/resource.h)
set_property(SOURCE ${resource_script} APPEND PROPERTY INCLUDE_DIRECTORIES ${made_resources})
set_property(SOURCE ${resource_script} APPEND PROPERTY
             OBJECT_DEPENDS ${runtime_script} ${PROJECT_SOURCE_DIR}/resources/alvenor.manifest
                            ${made_resources}/alvenor_version.h ${made_resources}/alvenor.ico)

add_executable(alvenor_scr WIN32 ${PROJECT_SOURCE_DIR}/app/entry.cpp ${resource_script})
set_target_properties(alvenor_scr PROPERTIES OUTPUT_NAME alvenor SUFFIX .scr)
target_link_libraries(alvenor_scr PRIVATE alvenor_saver)

# render_frame.exe: one still frame on the system's Direct3D 9, encoded as PNG through WIC and
# written by the same whole-or-nothing writer as on Linux.
add_subdirectory(${PROJECT_SOURCE_DIR}/platform/files ${CMAKE_BINARY_DIR}/platform/files)
set(render_frame_dir ${PROJECT_SOURCE_DIR}/tools/render_frame)
add_executable(render_frame ${render_frame_dir}/main.cpp ${render_frame_dir}/offscreen_device.cpp
                            ${render_frame_dir}/frame_readback.cpp
                            ${render_frame_dir}/windows/frame_output.cpp ${runtime_script})
target_link_libraries(render_frame PRIVATE alvenor_saver winsim_files ole32 windowscodecs uuid)

# adapter_group.exe: the smallest adapter-group program, for comparing Direct3D 9
# implementations (Wine's) with the API by hand.
add_executable(adapter_group ${PROJECT_SOURCE_DIR}/tests/wine/adapter_group.cpp)
target_link_libraries(adapter_group PRIVATE d3d9)

# saver_resources.exe: what Windows shows of the .scr (its name, version, icon and manifest),
# read through the Win32 API, for the Wine test.
add_executable(saver_resources ${PROJECT_SOURCE_DIR}/tests/wine/saver_resources.cpp)
target_include_directories(saver_resources PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(saver_resources PRIVATE _WIN32_WINNT=0x0A00)
target_link_libraries(saver_resources PRIVATE version)

enable_testing()
# The programs must start on any Windows: they may import only the system's own DLLs.
foreach(program alvenor_scr render_frame)
    add_test(NAME ${program}_imports_only_system_dlls
             COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${ALVENOR_MINGW_PREFIX}-objdump
                     -DPROGRAM=$<TARGET_FILE:${program}>
                     -P ${PROJECT_SOURCE_DIR}/cmake/check_imports.cmake)
endforeach()
