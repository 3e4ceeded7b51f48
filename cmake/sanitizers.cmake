# QUILLWAVE_SANITIZE builds the program, its tests and its tools under a sanitizer:
#   address  AddressSanitizer with LeakSanitizer, and UndefinedBehaviorSanitizer; every report
#            ends the process, so undefined behaviour fails a test as a memory error does
#   thread   ThreadSanitizer
# They build at -O1, whatever the build type: instrumented code at -O3 takes several times as
# long to compile (minutes for the one file that includes Beast) and finds nothing more. Line
# tables (-g1) keep the reports readable at little cost.
set(QUILLWAVE_SANITIZE "" CACHE STRING "Sanitizer build: address (ASan + UBSan) or thread (TSan)")
set_property(CACHE QUILLWAVE_SANITIZE PROPERTY STRINGS "" address thread)

if(QUILLWAVE_SANITIZE STREQUAL "address")
  set(sanitizer_flags -fsanitize=address,undefined -fno-sanitize-recover=all)
elseif(QUILLWAVE_SANITIZE STREQUAL "thread")
  # GCC notes at every use that ThreadSanitizer does not model atomic_thread_fence (libstdc++
  # and Asio use it); what it cannot see could only show as a report, never hide one.
  set(sanitizer_flags -fsanitize=thread)
  set(sanitizer_warnings -Wno-tsan)
elseif(NOT QUILLWAVE_SANITIZE STREQUAL "")
  message(FATAL_ERROR "QUILLWAVE_SANITIZE is address, thread or empty, not '${QUILLWAVE_SANITIZE}'")
endif()

# GCC's may-be-uninitialised analysis misfires on instrumented code (inside Boost.Beast and
# Asio's co_spawn); the release build keeps the warning.
if(sanitizer_flags)
  add_compile_options(${sanitizer_flags} -O1 -fno-omit-frame-pointer -g1
                      -Wno-maybe-uninitialized ${sanitizer_warnings})
  add_link_options(${sanitizer_flags})
endif()
