# What a program answers on standard output, written to a full disk (/dev/full): one line on
# standard error naming the cause, status 1, never a silent success. Each case is
# "NAME|PROGRAM|OPTION".
#
#   cmake -DALVENOR=... -DRENDER_FRAME=... -DHLSLC=... -P full_output_test.cmake
cmake_minimum_required(VERSION 3.25)
set(cases
    "alvenor|${ALVENOR}|--help"
    "alvenor|${ALVENOR}|--version"
    "render_frame|${RENDER_FRAME}|--help"
    "hlslc|${HLSLC}|--help")
foreach(case IN LISTS cases)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 name)
    list(GET fields 1 program)
    list(GET fields 2 option)
    execute_process(COMMAND ${program} ${option} OUTPUT_FILE /dev/full ERROR_VARIABLE err
                    RESULT_VARIABLE status TIMEOUT 60)
    if(NOT status STREQUAL "1" OR
       NOT err MATCHES "^${name}: cannot write to standard output: No space left on device\n$")
        message(SEND_ERROR "${name} ${option} to /dev/full: status ${status}, stderr '${err}'")
    endif()
endforeach()
