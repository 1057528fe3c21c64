# render_frame's command line: each case is "status|regex|arguments"; the program must end
# with that status and print text matching the regex (stdout for status 0, else stderr),
# and a refused run must leave the output name as it was. Every size the help allows is
# drawn; an output that cannot be written is refused before the device is even made; a
# failure is the tool's own line with status 1, and the saver's log is never written.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/command_line_cases.cmake)
set(twelve "1 0 0 0 1 0 0 0 1 0 0 0")
set(eleven "0 0 0 0 0 0 0 0 0 0 0")
set(cases
    "0|usage: render_frame.*--coefficients.*Exit status|--help"
    "0|usage: render_frame|--row 1 --help"
    "2|--row given twice|--row 5 --row 6 -o ${WORK}/out.png"
    "2|-o given twice|--row 5 -o ${WORK}/a.png -o ${WORK}/out.png"
    "2|--size given twice|--row 5 --size 8x8 --size 9x9 -o ${WORK}/out.png"
    "2|--frames given twice|--row 5 --frames 2 --frames 3 -o ${WORK}/out.png"
    "2|either --row or --coefficients|--row 5 --coefficients ${twelve} -o ${WORK}/out.png"
    "2|either --row or --coefficients|--coefficients ${twelve} --row 5 -o ${WORK}/out.png"
    "2|twelve finite numbers|--coefficients nan ${eleven} -o ${WORK}/out.png"
    "2|twelve finite numbers|--coefficients ${eleven} inf -o ${WORK}/out.png"
    "2|twelve finite numbers|--coefficients ${eleven} -infinity -o ${WORK}/out.png"
    "2|twelve finite numbers|--coefficients 1e39 ${eleven} -o ${WORK}/out.png"
    "2|twelve finite numbers|--coefficients ${eleven} -o ${WORK}/out.png"
    "2|--row takes a row|--row 84 -o ${WORK}/out.png"
    "2|--size takes WxH, each from 1 to 8192|--row 1 --size 8193x1 -o ${WORK}/out.png"
    "2|--size takes WxH, each from 1 to 8192|--row 1 --size 0x8 -o ${WORK}/out.png"
    "0||--coefficients ${twelve} --size 8x8 -o ${WORK}/link.png"
    "0||--row 1 --size 1x1 -o ${WORK}/1x1.png"
    "0||--row 1 --size 8192x2 -o ${WORK}/8192x2.png"
    "0||--row 1 --size 2x8192 -o ${WORK}/2x8192.png")
# With the device failing, what is said shows what was checked first: an output that cannot
# be written is refused before the device is made.
set(device_failed "creating the Direct3D 9 device failed: the device does not offer it")
set(refused_first
    "1|cannot write ${WORK}/fifo: it is not a regular file|--row 1 -o ${WORK}/fifo"
    "1|cannot write ${WORK}: it is a directory|--row 1 -o ${WORK}"
    "1|cannot write ${WORK}/absent/out.png: the folder ${WORK}/absent does not exist|--row 1 -o ${WORK}/absent/out.png"
    "1|cannot write ${WORK}/target.txt/out.png: ${WORK}/target.txt is not a folder|--row 1 -o ${WORK}/target.txt/out.png"
    "1|^render_frame: ${device_failed} \\(D3DERR_NOTAVAILABLE\\)\n$|--row 1 --size 1024x768 -o ${WORK}/out.png")

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/out.png "kept")
file(WRITE ${WORK}/target.txt "not ours")
file(CREATE_LINK ${WORK}/target.txt ${WORK}/link.png SYMBOLIC)
execute_process(COMMAND mkfifo ${WORK}/fifo RESULT_VARIABLE made)
if(NOT made EQUAL 0)
    message(FATAL_ERROR "mkfifo failed")
endif()

check_command_line_cases(render_frame ${TOOL} ${cases})
foreach(size 1x1 8192x2 2x8192)
    # PNG signature, then the IHDR chunk with the width and the height.
    string(REPLACE "x" ";" sides ${size})
    list(GET sides 0 width)
    list(GET sides 1 height)
    file(READ ${WORK}/${size}.png header OFFSET 16 LIMIT 8 HEX)
    math(EXPR expected "(${width} << 32) | ${height}" OUTPUT_FORMAT HEXADECIMAL)
    string(REGEX REPLACE "^0x" "" expected ${expected})
    string(LENGTH ${expected} digits)
    math(EXPR padding "16 - ${digits}")
    string(REPEAT 0 ${padding} zeros)
    if(NOT header STREQUAL "${zeros}${expected}")
        message(SEND_ERROR "${size}.png is not a ${size} PNG: ${header}")
    endif()
endforeach()

set(ENV{WINSIM_FAIL} CreateDevice)
check_command_line_cases(render_frame ${TOOL} ${refused_first})
# Failing where the device is made, and where the saver's own code compiles its programs: the
# tool's line and status 1, and no c:/alvenor.log (the saver's log, relative to the working
# directory here) is written.
file(MAKE_DIRECTORY ${WORK}/c:)
foreach(failing CreateDevice D3DXCompileShader)
    set(ENV{WINSIM_FAIL} ${failing})
    execute_process(COMMAND ${TOOL} --row 1 -o fresh.png WORKING_DIRECTORY ${WORK}
                    RESULT_VARIABLE status ERROR_VARIABLE err)
    if(NOT status EQUAL 1 OR NOT err MATCHES "^render_frame: [^\n]+\n$"
       OR EXISTS ${WORK}/c:/alvenor.log OR EXISTS ${WORK}/fresh.png)
        message(SEND_ERROR "with ${failing} failing: status ${status}, stderr: ${err}")
    endif()
endforeach()
file(REMOVE_RECURSE ${WORK}/c:)
set(ENV{WINSIM_CAPS} vs=1.1)
unset(ENV{WINSIM_FAIL})
check_command_line_cases(render_frame ${TOOL}
    "1|the device does not run vertex and pixel shader model 2.0|--row 1 -o ${WORK}/out.png")
unset(ENV{WINSIM_CAPS})
# The display, its pacing and capture and the quit-after are the tool's own: what the user's
# environment says of them, even malformed, changes nothing.
set(ENV{WINSIM_DISPLAY} desktop)
set(ENV{WINSIM_VSYNC} maybe)
set(ENV{WINSIM_CAPTURE} "")
set(ENV{WINSIM_QUIT_AFTER} soon)
execute_process(COMMAND ${TOOL} --row 1 --size 8x8 -o ${WORK}/own_display.png
                RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT err STREQUAL "" OR NOT EXISTS ${WORK}/own_display.png)
    message(SEND_ERROR "with the user's display settings: status ${status}, stderr: ${err}")
endif()
unset(ENV{WINSIM_DISPLAY})
unset(ENV{WINSIM_VSYNC})
unset(ENV{WINSIM_CAPTURE})
unset(ENV{WINSIM_QUIT_AFTER})

file(READ ${WORK}/out.png kept)
file(READ ${WORK}/target.txt target)
if(NOT kept STREQUAL "kept" OR NOT target STREQUAL "not ours")
    message(SEND_ERROR "a refused run or a link changed a file that was not its output")
endif()
file(READ ${WORK}/link.png header LIMIT 4 HEX)
if(IS_SYMLINK ${WORK}/link.png OR NOT header STREQUAL "89504e47")
    message(SEND_ERROR "the link at the output name was not replaced by the PNG")
endif()
file(GLOB leftovers ${WORK}/.*)
if(leftovers)
    message(SEND_ERROR "temporary files left behind: ${leftovers}")
endif()
if(NOT EXISTS ${WORK}/fifo)
    message(SEND_ERROR "the FIFO at the output name was removed")
endif()
