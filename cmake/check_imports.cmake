# Fails unless every DLL that PROGRAM imports (as OBJDUMP -p lists them) is one that every
# Windows has: no D3DX9 runtime, no compiler runtime DLL.
# Usage: cmake -DOBJDUMP=... -DPROGRAM=... -P check_imports.cmake
set(system_dlls kernel32.dll user32.dll gdi32.dll d3d9.dll msvcrt.dll ole32.dll oleaut32.dll
                windowscodecs.dll advapi32.dll shell32.dll)

execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p ${PROGRAM} failed")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" lines "${dump}")
if(NOT lines)
    message(FATAL_ERROR "${PROGRAM} imports no DLL at all: not a Windows program?")
endif()
set(refused "")
foreach(line ${lines})
    string(REGEX REPLACE "DLL Name: *" "" dll "${line}")
    string(STRIP "${dll}" dll)
    string(TOLOWER "${dll}" dll)
    # The universal C runtime comes with every Windows 10 and later, through these API sets.
    if(dll MATCHES "^api-ms-win-crt-.*\\.dll$")
        continue()
    endif()
    list(FIND system_dlls "${dll}" known)
    if(known EQUAL -1)
        list(APPEND refused "${dll}")
    endif()
endforeach()
if(refused)
    message(FATAL_ERROR "${PROGRAM} imports DLLs that Windows does not ship: ${refused}")
endif()
message(STATUS "${PROGRAM} imports only system DLLs: ${lines}")
