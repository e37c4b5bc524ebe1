# The Linux 32-bit build: the host records carry 32-bit pointers, so the
# module, the core stand-in, the host and the tests are all i386 code. The
# compiler is the one CC/CXX name (gcc by default, clang for fuzzing).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_FLAGS_INIT "-m32 -msse2")
set(CMAKE_CXX_FLAGS_INIT "-m32 -msse2")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
# Debian keeps i386 libraries (GoogleTest, libspng, ...) in their multiarch folder.
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
