#!/usr/bin/env python3
"""read_once.py: one reading of the balance, taken as every acquisition host takes it,
from Python with ctypes. It loads a pesecom library by its path, asks it for its
function directory, looks EAD up there by its descriptor and calls it for channel 0,
the balance.

    PESECOM_COM1=/dev/ttyUSB0 python3 read_once.py
    PESECOM_COM2=/dev/ttyUSB1 python3 read_once.py /usr/lib/pesecom/pesecom2.so

Without an argument it loads pesecom1.so from the folder that
`pkg-config --variable=librarydir pesecom` names. It prints the mass, or exits with
status 3 when the balance did not reply, and 1 when the library cannot be used.
"""
import ctypes
import os
import subprocess
import sys

# From pesecom/exports.h.
EAD_DESCRIPTOR = b"PURE PASCAL double EAD(int)"
SHORT_REPLY_GRAMS = 777.0


class DirectoryEntry(ctypes.Structure):
    _fields_ = [("descriptor", ctypes.c_char_p), ("function", ctypes.c_void_p)]


GramsFunction = ctypes.CFUNCTYPE(ctypes.c_double, ctypes.c_int16)


def installed_library():
    try:
        found = subprocess.run(["pkg-config", "--variable=librarydir", "pesecom"],
                               capture_output=True, text=True, check=True)
    except (OSError, subprocess.CalledProcessError):
        sys.exit("read_once.py: pkg-config does not know pesecom; give the library's path,"
                 " or set PKG_CONFIG_PATH to the pkgconfig folder of its install")
    return os.path.join(found.stdout.strip(), "pesecom1.so")


def main(arguments):
    path = arguments[0] if arguments else installed_library()
    try:
        library = ctypes.CDLL(path)
        directory_of = library.DLLFUNCTIONDIRECTORY
    except OSError as error:
        sys.exit(f"read_once.py: {error}")
    except AttributeError:
        sys.exit(f"read_once.py: {path} is not a pesecom library")
    directory_of.argtypes = [ctypes.c_int16]
    directory_of.restype = ctypes.POINTER(DirectoryEntry)

    # The directory ends with an entry of two null addresses.
    entries = directory_of(0)
    index = 0
    while entries[index].descriptor is not None or entries[index].function is not None:
        entry = entries[index]
        if entry.descriptor == EAD_DESCRIPTOR:
            grams = GramsFunction(entry.function)(0)
            # The library's value for a missing or short reply is no mass: exit status 3,
            # as acqhost's when no reading had a reply.
            if grams == SHORT_REPLY_GRAMS:
                print(f"read_once.py: no reply from the balance, or a short one ({grams:.1f} g):"
                      " is it on, and does PESECOM_COM1 or PESECOM_COM2 name its serial"
                      " device?", file=sys.stderr)
                return 3
            print(f"{grams:.10g} g")
            return 0
        index += 1
    sys.exit(f"read_once.py: {path} lists no EAD")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
