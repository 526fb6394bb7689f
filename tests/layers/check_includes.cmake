# Preprocesses a one-line file `#include "<header>"` with the include paths of one library, for
# each case below, and fails unless every allowed header is found and every other one is not.
#   cmake -DCXX=c++ -DSOURCE=<src> -DPATHS=<layer_paths.cmake> -DWORK=<dir> -P check_includes.cmake
include(${PATHS})
file(MAKE_DIRECTORY ${WORK})

# library, header, whether its sources may include it
set(cases
  chidon_engine engine/node.h yes
  chidon_engine game/quiz_engine.h no
  chidon_engine core/globals.h no
  chidon_engine net/account.h no
  chidon_engine net/protocol/messages.h no
  chidon_engine screens/home_screen.h no
  chidon_engine server/options.h no
  chidon_protocol net/protocol/percent.h yes
  chidon_protocol net/account.h no
  chidon_protocol engine/node.h no
  chidon_protocol core/bank/question_bank.h no
  chidon_bank core/bank/question_bank.h yes
  chidon_bank core/globals.h no
  chidon_bank engine/node.h no
  chidon_bank net/protocol/percent.h no
  chidon_net net/account.h yes
  chidon_net net/protocol/percent.h yes
  chidon_net engine/node.h yes
  chidon_net core/globals.h no
  chidon_net core/bank/question_bank.h no
  chidon_net game/quiz_engine.h no
  chidon_core core/globals.h yes
  chidon_core core/bank/question_bank.h yes
  chidon_core net/account.h yes
  chidon_core engine/node.h yes
  chidon_core game/quiz_engine.h no
  chidon_core screens/home_screen.h no
  chidon_core server/options.h no
  chidon_game game/quiz_engine.h yes
  chidon_game core/globals.h yes
  chidon_game screens/home_screen.h no
  chidon_game server/options.h no
  chidon_screens screens/home_screen.h yes
  chidon_screens core/globals.h yes
  chidon_screens game/quiz_engine.h no
  chidon_screens server/options.h no
  chidon_server server/options.h yes
  chidon_server core/bank/question_bank.h yes
  chidon_server net/protocol/messages.h yes
  chidon_server engine/node.h no
  chidon_server net/account.h no
  chidon_server core/globals.h no
  chidon_server game/quiz_engine.h no)

set(failures "")
list(LENGTH cases n)
math(EXPR last "${n} - 1")
foreach(i RANGE 0 ${last} 3)
  math(EXPR j "${i} + 1")
  math(EXPR k "${i} + 2")
  list(GET cases ${i} layer)
  list(GET cases ${j} header)
  list(GET cases ${k} allowed)
  # A header that was moved would make its "no" pass for the wrong reason.
  if(NOT EXISTS ${SOURCE}/${header})
    string(APPEND failures "  ${header} is not in the source tree\n")
    continue()
  endif()
  string(MAKE_C_IDENTIFIER "${layer}_${header}" probe)
  file(WRITE ${WORK}/${probe}.cpp "#include \"${header}\"\n")
  set(flags "")
  foreach(dir ${${layer}})
    # The compiler's own folder, given with -I, would hide the C++ library's #include_next.
    if(NOT dir STREQUAL "/usr/include")
      list(APPEND flags -I${dir})
    endif()
  endforeach()
  execute_process(COMMAND ${CXX} -std=c++20 -E ${flags} ${WORK}/${probe}.cpp -o ${WORK}/${probe}.i
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  # gcc: "game/quiz_engine.h: No such file or directory"; clang: "'game/quiz_engine.h' file not found"
  string(REGEX MATCH "${header}'?:? (No such file|file not found)" missing "${err}")
  if(allowed AND NOT rc EQUAL 0)
    string(APPEND failures "  ${layer} cannot include ${header}:\n${err}\n")
  elseif(NOT allowed AND rc EQUAL 0)
    string(APPEND failures "  ${layer} can include ${header}, which it must not see\n")
  elseif(NOT allowed AND NOT missing)
    string(APPEND failures "  ${layer} including ${header} failed, but not for want of it:\n${err}\n")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "include roots do not match the layers:\n${failures}")
endif()
math(EXPR count "${n} / 3")
message(STATUS "${count} includes checked against the layers")
