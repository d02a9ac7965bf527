# Cross build for 64-bit Windows with clang and lld, on mingw-w64's headers
# and libraries; its GCC on the win32 thread model supplies the C++ library.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER clang-22)
set(CMAKE_C_COMPILER_TARGET x86_64-w64-mingw32)
set(CMAKE_CXX_COMPILER clang++-22)
set(CMAKE_CXX_COMPILER_TARGET x86_64-w64-mingw32)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
# That GCC named, not left to the driver, which takes the highest-sorting of
# mingw-w64's GCCs it finds (and has no --gcc-install-dir for this target):
# a machine with both thread models installed builds as one with this alone.
set(gcc_install_dir /usr/lib/gcc/x86_64-w64-mingw32/12-win32)
if(NOT EXISTS ${gcc_install_dir}/libstdc++.a)
  message(FATAL_ERROR "no ${gcc_install_dir}/libstdc++.a: install g++-mingw-w64-x86-64-win32")
endif()
set(CMAKE_CXX_FLAGS_INIT "-nostdinc++ -isystem ${gcc_install_dir}/include/c++ \
-isystem ${gcc_install_dir}/include/c++/x86_64-w64-mingw32 -isystem ${gcc_install_dir}/include/c++/backward")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -L${gcc_install_dir}")
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
