# 32-bit x86 build on a 64-bit Debian host with g++-multilib.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_FLAGS_INIT "-m32")
set(CMAKE_CXX_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
# Run the 32-bit test programs under user-mode emulation when the kernel
# cannot execute them directly.
find_program(NTS_QEMU_I386 qemu-i386)
if(NTS_QEMU_I386)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${NTS_QEMU_I386})
endif()
