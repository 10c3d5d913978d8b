# Writes a text for Windows users: the UTF-8 source IN as OUT in code page 1251 with CR LF
# line ends, @PROJECT_VERSION@ in it replaced by VERSION.
# Run with cmake -DIN=... -DOUT=... -DICONV=... -DVERSION=... -P cp1251text.cmake.
file(READ "${IN}" text)
string(REPLACE "@PROJECT_VERSION@" "${VERSION}" text "${text}")
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUT}.utf8" "${text}")
execute_process(COMMAND "${ICONV}" -f UTF-8 -t CP1251 "${OUT}.utf8"
                OUTPUT_FILE "${OUT}" RESULT_VARIABLE result)
file(REMOVE "${OUT}.utf8")
if(NOT result EQUAL 0)
  file(REMOVE "${OUT}")
  message(FATAL_ERROR "${IN} cannot be written in code page 1251")
endif()
