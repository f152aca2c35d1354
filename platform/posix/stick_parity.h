// Mark and space parity, a parity bit held at 1 or at 0, which POSIX terminals leave to
// each kernel: one implementation per kernel (linux/stick_parity_linux.cpp).
#pragma once

#include <termios.h>

namespace pesecom {

// The c_cflag bit that holds the parity bit, at 1 with PARODD and at 0 without; 0 where
// the kernel has none, and the line then takes neither mark nor space parity.
tcflag_t StickParityFlag();

}  // namespace pesecom
