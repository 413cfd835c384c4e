#!/usr/bin/python3
"""An outside Modbus TCP master (python3-pymodbus) against a running station.

Usage: modbus_e2e_client.py SOURCE ADDRESS PORT COMMAND...
Connects from the loopback address SOURCE to ADDRESS:PORT and runs the
commands in order on one connection:
  coil N on|off   Write Single Coil; prints "coil N ok"
  inputs          Read Input Registers 0..3; prints "inputs P A F T"
Prints "error: ..." and exits 1 at the first command that fails.
"""
import sys

from pymodbus.client import ModbusTcpClient

SOURCE, ADDRESS, PORT = sys.argv[1], sys.argv[2], int(sys.argv[3])
words = sys.argv[4:]

client = ModbusTcpClient(ADDRESS, port=PORT, source_address=(SOURCE, 0), timeout=30, retries=1)
if not client.connect():
    print(f"error: no connection to {ADDRESS}:{PORT}")
    sys.exit(1)
status = 0
try:
    while words:
        command = words.pop(0)
        if command == "coil":
            number, state = int(words.pop(0)), words.pop(0) == "on"
            reply = client.write_coil(number, state, slave=1)
            if reply.isError() or reply.value != state:
                raise RuntimeError(f"coil {number}: {reply}")
            print(f"coil {number} ok")
        elif command == "inputs":
            reply = client.read_input_registers(0, 4, slave=1)
            if reply.isError() or len(reply.registers) != 4:
                raise RuntimeError(f"inputs: {reply}")
            print("inputs " + " ".join(str(r) for r in reply.registers))
        else:
            raise RuntimeError(f"unknown command {command}")
        sys.stdout.flush()
except Exception as e:  # pylint: disable=broad-except
    print(f"error: {e}")
    status = 1
finally:
    client.close()
sys.exit(status)
