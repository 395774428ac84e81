#!/usr/bin/env python3
"""An ssh ProxyCommand that relays standard input and output to HOST PORT.

    reset_proxy.py HOST PORT PID_FILE

It writes its process id to PID_FILE once connected. SIGUSR1 resets the
connection: the socket is closed with a zero linger time, so the server gets
a TCP RST, as from a router or a client machine that drops the connection.
SIGSTOP leaves the connection open and silent, as a network gone quiet.
"""
import os
import selectors
import signal
import socket
import struct
import sys


def main():
    host, port, pid_file = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    sock = socket.create_connection((host, port))

    def reset(_signum, _frame):
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        sock.close()
        os._exit(0)

    signal.signal(signal.SIGUSR1, reset)
    with open(pid_file + ".new", "w", encoding="ascii") as f:
        f.write(str(os.getpid()))
    os.rename(pid_file + ".new", pid_file)

    sel = selectors.DefaultSelector()
    sel.register(0, selectors.EVENT_READ)
    sel.register(sock, selectors.EVENT_READ)
    while True:
        for key, _ in sel.select():
            if key.fileobj == 0:
                data = os.read(0, 65536)
                if not data:
                    sock.shutdown(socket.SHUT_WR)
                    sel.unregister(0)
                    continue
                sock.sendall(data)
            else:
                data = sock.recv(65536)
                if not data:
                    return
                view = memoryview(data)
                while view:
                    view = view[os.write(1, view):]


if __name__ == "__main__":
    main()
