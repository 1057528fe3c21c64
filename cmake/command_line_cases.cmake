# Runs a program once for each case of a table and checks its exit status and what it printed.
# A case is "STATUS|PATTERN|ARGUMENTS": PATTERN must match standard output when STATUS is 0 and
# standard error otherwise. Used by the tools' command-line test scripts (cmake -P).
function(check_command_line_cases name program)
    foreach(case IN LISTS ARGN)
        string(REPLACE "|" ";" fields "${case}")
        list(GET fields 0 expected_status)
        list(GET fields 1 expected_text)
        list(GET fields 2 arguments)
        separate_arguments(arguments UNIX_COMMAND "${arguments}")
        execute_process(COMMAND ${program} ${arguments} RESULT_VARIABLE status
                        OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
        if(expected_status EQUAL 0)
            set(text "${out}")
        else()
            set(text "${err}")
        endif()
        if(NOT status STREQUAL expected_status OR NOT text MATCHES "${expected_text}")
            message(SEND_ERROR "${name} ${arguments}: status ${status}, expected "
                               "${expected_status} and '${expected_text}'\n"
                               "stdout: ${out}\nstderr: ${err}")
        endif()
    endforeach()
endfunction()
