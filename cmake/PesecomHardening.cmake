# Hardening, as Debian builds its packages: stack canaries, checked libc calls where the
# compiler knows the size of the buffer, and the relocation tables read-only once bound,
# all at start. -fcf-protection on x86 marks the objects for CET, but the linked binaries
# are marked only when every input is, and Debian 12's glibc start files (crti.o) are
# not: it protects nothing yet, costs an endbr64 per function, and takes effect once the
# toolchain's start files are marked. In the optimised configurations,
# those of the release, install and package builds: _FORTIFY_SOURCE needs the optimiser.
# ELF only; the Windows DLLs link their run time statically, without libssp. Part of
# pesecom_build_flags (PesecomBuildFlags.cmake), which includes this file.
option(PESECOM_HARDENING
       "Build with Debian's hardening flags in the optimised configurations (off under sanitizers, \
whose checks fortified calls would bypass)"
       ON)
# 1 in the configurations hardened, 0 in the others: for the tests that check it.
set(PESECOM_HARDENED 0)
if(NOT PESECOM_HARDENING OR WIN32)
    return()
endif()

set(PESECOM_HARDENED $<CONFIG:Release,RelWithDebInfo,MinSizeRel>)
# -U first: some compilers define _FORTIFY_SOURCE themselves, and would warn of a redefinition.
target_compile_options(pesecom_build_flags INTERFACE
    $<${PESECOM_HARDENED}:-fstack-protector-strong> $<${PESECOM_HARDENED}:-U_FORTIFY_SOURCE>
    $<${PESECOM_HARDENED}:-D_FORTIFY_SOURCE=2>)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i[3-6]86)$")
    target_compile_options(pesecom_build_flags INTERFACE $<${PESECOM_HARDENED}:-fcf-protection>)
endif()
target_link_options(pesecom_build_flags INTERFACE $<${PESECOM_HARDENED}:LINKER:-z,relro,-z,now>)
