# The 32-bit build (the m32 preset): the host compiler with -m32 and the
# i386 multiarch libraries (scripts/setup.sh m32 installs them), so that
# every record crosses its boundaries at the contract's 32-bit layout.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
# SSE2 arithmetic, not the x87 stack: doubles and floats are rounded to their
# own precision at every step, as on the 64-bit build, so the pictures are
# the same bit for bit (long double stays the x87's extended format).
set(CMAKE_C_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(FIND_LIBRARY_USE_LIB64_PATHS OFF)
